/** Input to a hasher: bytes, or a string hashed as UTF-8. */
export type Data = Uint8Array | ArrayBuffer | SharedArrayBuffer | ArrayBufferView | string;
/** Raw bytes of a state or digest (128 bytes for tavik256, 64 for tavik128). */
export type Raw = Uint8Array | ArrayBuffer | SharedArrayBuffer | ArrayBufferView;

/** Compiles both modules; idempotent. Hashing before it resolves throws. */
export function init(): Promise<void>;
/** init() compiling synchronously (Node, workers). */
export function initSync(): void;
/** The line taviksum prints for a file (with its newline; names with \n, \r or \\ escaped). */
export function checksumLine(hex: string, name: string, bits?: 256 | 128, tag?: boolean): string;
/** Lower-case hexadecimal of bytes. */
export function toHex(bytes: Uint8Array): string;
/** The package's version, the same as the C library's tavik_version() and Python's tavik.__version__. */
export const version: string;

export interface Hasher {
  readonly name: "tavik256" | "tavik128";
  /** Digest and state size in bytes. */
  readonly digestSize: number;
  /** The bytes an HMAC construction pads a key to: the digest size, as in every tavik interface. */
  readonly blockSize: number;
  /** Whether updateBits() has closed the message. */
  readonly closed: boolean;
  /** Appends data. Throws once updateBits() has closed the message. */
  update(data: Data): this;
  /** Appends the first nbits bits of data (most significant first) and closes the message. */
  updateBits(data: Data, nbits: number | bigint): this;
  /** The digest of the message so far; the hasher stays usable. */
  digest(): Uint8Array;
  hexdigest(): string;
  /** The raw state of the message so far. */
  state(): Uint8Array;
  copy(): Hasher;
}

/** A message's state as an immutable value. */
export interface State {
  readonly bits: 256 | 128;
  readonly name: "tavik256" | "tavik128";
  bytes(): Uint8Array;
  digest(): Uint8Array;
  hexdigest(): string;
  /** Hexadecimal of the raw bytes. */
  toString(): string;
  /** Equality of the raw bytes, with a State or with bytes. */
  equals(other: unknown): boolean;
  /** The state of this message followed by each of others. */
  concat(...others: Array<State | Raw>): State;
  /** Throws RangeError when the determinant is zero (never for a message's state). */
  inverse(): State;
  isInvertible(): boolean;
  repeat(times: number | bigint): State;
  withoutPrefix(prefix: State | Raw): State;
  withoutSuffix(suffix: State | Raw): State;
}

export interface StateClass {
  /** RangeError when the size is wrong or an element is not below p. */
  new (raw: Raw): State;
  fromBytes(raw: Raw): State;
  fromDigest(digest: Raw): State;
  of(data: Data): State;
  ofBits(data: Data, nbits: number | bigint): State;
  identity(): State;
}

/** A message received in pieces in any order, hashed as they arrive. */
export interface Assembler {
  /** The declared length, or null for a message that ends where its pieces end. */
  readonly length: number | bigint | null;
  /** Bytes added so far. */
  readonly received: number | bigint;
  /** RangeError, with nothing changed, for a piece that overlaps bytes added or passes the length. */
  add(offset: number | bigint, data: Data): Assembler;
  /** The gaps as [start, end] pairs; with no length the last one ends at null. */
  missing(): Array<[number | bigint, number | bigint | null]>;
  /** RangeError naming the first gap while bytes are missing. */
  state(): State;
  digest(): Uint8Array;
  hexdigest(): string;
}

export interface AssemblerClass {
  new (length?: number | bigint | null): Assembler;
}

export interface Variant {
  (data?: Data): Hasher;
  readonly name: "tavik256" | "tavik128";
  readonly digestSize: number;
  readonly blockSize: number;
  readonly State: StateClass;
  readonly Assembler: AssemblerClass;
  /** A hasher continuing the message whose state this is; RangeError for determinant 0. */
  fromState(state: State | Raw): Hasher;
  /**
   * The raw state of first then second. RangeError for a wrong size or an
   * element not below p; TypeError for a State of the other variant.
   */
  combine(first: State | Raw, second: State | Raw): Uint8Array;
  digestOfState(state: State | Raw): Uint8Array;
  stateFromDigest(digest: Raw): Uint8Array;
  inverse(state: State | Raw): Uint8Array;
  repeat(state: State | Raw, times: number | bigint): Uint8Array;
  /** One-shot digest of data. */
  digest(data: Data): Uint8Array;
  hex(data: Data): string;
}

export const tavik256: Variant;
export const tavik128: Variant;
