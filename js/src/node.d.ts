import type { Hasher } from "./index.js";
export type Algorithm = 256 | 128 | "256" | "128" | "tavik256" | "tavik128";
/**
 * Resolves to the hasher of everything the stream yields; rejects with a
 * TypeError for a Node stream that decodes its bytes to text (setEncoding).
 */
export function hashStream(stream: AsyncIterable<Uint8Array | string>, algorithm?: Algorithm): Promise<Hasher>;
/**
 * Resolves to the hasher of the whole file: a regular file to its size when
 * opened, rejecting if it ends before ("file shrank while it was read").
 */
export function hashFile(path: string | URL | Buffer, algorithm?: Algorithm): Promise<Hasher>;
