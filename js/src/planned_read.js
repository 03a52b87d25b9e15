// A regular file read to the size it had when it was opened, as taviksum
// reads one: bytes that arrive later are not hashed, and a file that ends
// before that size is an error, never the digest of a length it never had.

// Bytes one read asks for.
const PIECE_BYTES = 1 << 20;

/** The error of a file that ended before the size it had when it was opened. */
export function shrankError() {
  return new Error("file shrank while it was read");
}

/**
 * Appends bytes [0, size) of the open file handle to hasher h, reading from
 * explicit positions; resolves to h. When the file ends before size, the
 * size is asked again: below size, the file shrank and the promise rejects;
 * still size, the size says more than the file holds (files of /sys say
 * 4096 whatever they hold) and what was read is what there is.
 */
export async function absorbPlanned(handle, size, h) {
  const buffer = new Uint8Array(Math.min(size, PIECE_BYTES));
  let at = 0;
  while (at < size) {
    const { bytesRead } = await handle.read(buffer, 0, Math.min(buffer.length, size - at), at);
    if (bytesRead === 0) {
      if ((await handle.stat()).size < size) throw shrankError();
      break;
    }
    h.update(buffer.subarray(0, bytesRead));
    at += bytesRead;
  }
  return h;
}
