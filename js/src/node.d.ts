import type { Hasher } from "./index.js";
export type Algorithm = 256 | 128 | "256" | "128" | "tavik256" | "tavik128";
/** Resolves to the hasher of everything the stream yields. */
export function hashStream(stream: AsyncIterable<Uint8Array | string>, algorithm?: Algorithm): Promise<Hasher>;
/** Resolves to the hasher of the whole file. */
export function hashFile(path: string | URL | Buffer, algorithm?: Algorithm): Promise<Hasher>;
