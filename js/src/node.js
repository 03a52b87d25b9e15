// Node helpers: the hash of a file or of a readable stream. Every failure,
// of the arguments, the file or the stream, is a rejected promise.
import { open } from "node:fs/promises";
import { init, tavik128, tavik256 } from "./index.js";
import { absorbPlanned } from "./planned_read.js";

function variantOf(algorithm) {
  if (algorithm === 256 || algorithm === "256" || algorithm === "tavik256") return tavik256;
  if (algorithm === 128 || algorithm === "128" || algorithm === "tavik128") return tavik128;
  throw new RangeError(`algorithm must be 256 or 128, got ${String(algorithm)}`);
}

// Appends every chunk of stream to a new hasher of variant. An 'error' the
// stream emits before the loop listens (while the modules load) is kept and
// rethrown, so that it rejects rather than ending the process. A Node
// stream that decodes its bytes to text (setEncoding) is refused: its
// strings, encoded again as UTF-8, are not the bytes it read.
async function absorbStream(stream, variant) {
  if (typeof stream.readableEncoding === "string") {
    throw new TypeError(
      `stream decodes its bytes as ${stream.readableEncoding} text: hash it without setEncoding, so that it yields its bytes`,
    );
  }
  let failure = null;
  const keep = (error) => {
    failure ??= error;
  };
  if (typeof stream.on === "function") stream.on("error", keep);
  await init();
  if (failure !== null) throw failure;
  const h = variant();
  for await (const chunk of stream) h.update(chunk);
  if (failure !== null) throw failure;
  return h;
}

/**
 * Reads a stream of Buffers, Uint8Arrays or strings to its end; resolves to
 * the hasher with everything appended.
 */
export async function hashStream(stream, algorithm = 256) {
  const variant = variantOf(algorithm);
  if (stream == null || typeof stream[Symbol.asyncIterator] !== "function") {
    throw new TypeError("stream must be an async iterable (a readable stream)");
  }
  return absorbStream(stream, variant);
}

/**
 * The hasher of a whole file, read in pieces of 1 MiB: a regular file to
 * the size it had when it was opened (rejecting if it ends before), other
 * files, and empty ones (as those of /proc are, whatever they hold), to
 * their end.
 */
export async function hashFile(path, algorithm = 256) {
  const variant = variantOf(algorithm);
  if (typeof path !== "string" && !(path instanceof URL) && !Buffer.isBuffer(path)) {
    throw new TypeError("path must be a string, URL or Buffer");
  }
  // Opened after the modules load and before any stream exists, so that a
  // missing or unreadable file rejects here. A regular file is read by
  // positions up to its size; anything else through a stream, which closes
  // the handle when it ends or fails.
  await init();
  const handle = await open(path, "r");
  let info;
  try {
    info = await handle.stat();
  } catch (error) {
    await handle.close();
    throw error;
  }
  if (!info.isFile() || info.size === 0) {
    return absorbStream(handle.createReadStream({ highWaterMark: 1 << 20 }), variant);
  }
  try {
    return await absorbPlanned(handle, info.size, variant());
  } finally {
    await handle.close();
  }
}
