// Node helpers: the hash of a file or of a readable stream.
import { createReadStream } from "node:fs";
import { init, tavik128, tavik256 } from "./index.js";

function variantOf(algorithm) {
  if (algorithm === 256 || algorithm === "256" || algorithm === "tavik256") return tavik256;
  if (algorithm === 128 || algorithm === "128" || algorithm === "tavik128") return tavik128;
  throw new RangeError(`algorithm must be 256 or 128, got ${String(algorithm)}`);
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
  await init();
  const h = variant();
  for await (const chunk of stream) h.update(chunk);
  return h;
}

/** The hasher of a whole file, read in pieces of 1 MiB. */
export async function hashFile(path, algorithm = 256) {
  const variant = variantOf(algorithm);
  if (typeof path !== "string" && !(path instanceof URL) && !Buffer.isBuffer(path)) {
    throw new TypeError("path must be a string, URL or Buffer");
  }
  return hashStream(createReadStream(path, { highWaterMark: 1 << 20 }), variant.name);
}
