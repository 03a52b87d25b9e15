// tavik256 and tavik128 on their WebAssembly modules.
//
// Each module keeps one hasher context and one I/O buffer in its memory. A
// hasher object owns a copy of its context; the context of the hasher used
// last stays in the module's memory, and is saved to its owner only when
// another hasher of the same variant needs the module. Input is copied to
// the I/O buffer in pieces of at most ioBytes bytes.
import wasm128 from "../dist/tavik128.wasm.js";
import wasm256 from "../dist/tavik256.wasm.js";

const utf8 = new TextEncoder();
const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

function hexOf(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i++) s += HEX[bytes[i]];
  return s;
}

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object") return value.constructor?.name ?? "object";
  return typeof value;
}

// The bytes of data as a Uint8Array over the same memory (a string as
// UTF-8); TypeError for anything else.
function asBytes(data, what = "data") {
  if (data instanceof Uint8Array) return data;
  if (typeof data === "string") return utf8.encode(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (typeof SharedArrayBuffer !== "undefined" && data instanceof SharedArrayBuffer) {
    return new Uint8Array(data);
  }
  throw new TypeError(
    `${what} must be a Uint8Array, ArrayBuffer, typed array, DataView or string, not ${describe(data)}`,
  );
}

// A state or digest argument: bytes of exactly size bytes (no strings).
function asRaw(value, size, what) {
  if (typeof value === "string" || value == null) {
    throw new TypeError(`${what} must be a Uint8Array of ${size} bytes, not ${describe(value)}`);
  }
  const bytes = asBytes(value, what);
  if (bytes.length !== size) {
    throw new RangeError(`${what} must be ${size} bytes, got ${bytes.length}`);
  }
  return bytes;
}

// A repetition count: an integer from 0 to 2^64 - 1, as a number or bigint.
function asCount(times) {
  if (typeof times === "number") {
    if (!Number.isSafeInteger(times) || times < 0) {
      throw new RangeError(`times must be a non-negative safe integer, got ${times}`);
    }
    return BigInt(times);
  }
  if (typeof times === "bigint") {
    if (times < 0n || times >= 1n << 64n) {
      throw new RangeError(`times must be from 0 to 2^64 - 1, got ${times}`);
    }
    return times;
  }
  throw new TypeError(`times must be a number or bigint, not ${describe(times)}`);
}

// One instantiated module of one variant.
class Engine {
  constructor(instance, bits) {
    const e = instance.exports;
    this.bits = bits;
    this.exports = e;
    this.ioBytes = e.io_bytes();
    this.stateBytes = e.state_bytes();
    this.blockBytes = e.block_bytes();
    const memory = e.memory.buffer;
    this.io = new Uint8Array(memory, e.io_buffer(), this.ioBytes + 16);
    this.context = new Uint8Array(memory, e.context_buffer(), e.context_bytes());
    // The hasher whose context is in memory, or null.
    this.owner = null;
  }

  // Runs op (an export name) on the states or digests in args, laid end to
  // end in the I/O buffer; returns the result, or throws for a failure code.
  stateOp(op, args, extra) {
    const io = this.io;
    args.forEach((bytes, i) => io.set(bytes, i * this.stateBytes));
    const code = extra === undefined ? this.exports[op]() : this.exports[op](extra);
    if (code === 1) {
      throw new RangeError(`not a tavik${this.bits} state: an element is not below the prime`);
    }
    if (code === 2) throw new RangeError("the state has no inverse: its determinant is zero");
    return io.slice(0, this.stateBytes);
  }
}

const engines = { 256: null, 128: null };
let loading = null;

// The bytes of a module embedded in base64 (atob is in browsers, workers
// and Node alike).
function decode(base64) {
  const text = atob(base64);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

/**
 * Compiles and instantiates both modules; resolves when they are ready.
 * Calling it again returns the same promise.
 */
export function init() {
  if (loading === null) {
    loading = Promise.all([
      WebAssembly.instantiate(decode(wasm256), {}),
      WebAssembly.instantiate(decode(wasm128), {}),
    ]).then(
      ([m256, m128]) => {
        engines[256] ??= new Engine(m256.instance, 256);
        engines[128] ??= new Engine(m128.instance, 128);
      },
      (error) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

/**
 * The same as init, compiling synchronously: for Node and workers (browsers
 * refuse large synchronous compiles on their main thread).
 */
export function initSync() {
  engines[256] ??= new Engine(new WebAssembly.Instance(new WebAssembly.Module(decode(wasm256)), {}), 256);
  engines[128] ??= new Engine(new WebAssembly.Instance(new WebAssembly.Module(decode(wasm128)), {}), 128);
  loading ??= Promise.resolve();
}

function engine(bits) {
  const e = engines[bits];
  if (e === null) throw new Error(`tavik${bits}: call "await init()" before hashing`);
  return e;
}

class Hasher {
  #engine;
  // The saved context; stale while this hasher owns the module's memory.
  #context;
  #closed = false;

  constructor(eng, context) {
    this.#engine = eng;
    if (context) {
      this.#context = context;
    } else {
      this.#take();
      eng.exports.hasher_init();
      this.#context = new Uint8Array(eng.context.length);
    }
  }

  // Makes this hasher's context the one in the module's memory.
  #take() {
    const eng = this.#engine;
    if (eng.owner === this) return;
    if (eng.owner !== null) eng.owner.#context.set(eng.context);
    if (this.#context) eng.context.set(this.#context);
    eng.owner = this;
  }

  get name() {
    return `tavik${this.#engine.bits}`;
  }
  get digestSize() {
    return this.#engine.stateBytes;
  }
  get blockSize() {
    return this.#engine.blockBytes;
  }

  /** Appends data; returns this hasher. */
  update(data) {
    const bytes = asBytes(data);
    if (this.#closed) throw new Error(`${this.name}: the message was closed by updateBits()`);
    const eng = this.#engine;
    this.#take();
    for (let at = 0; at < bytes.length; at += eng.ioBytes) {
      const piece = bytes.subarray(at, at + eng.ioBytes);
      eng.io.set(piece);
      eng.exports.hasher_update(piece.length);
    }
    return this;
  }

  /**
   * Appends the first nbits bits of data, most significant bit of each byte
   * first, and closes the message: later updates throw. Returns this hasher.
   */
  updateBits(data, nbits) {
    const bytes = asBytes(data);
    if (typeof nbits === "bigint") nbits = Number(nbits);
    if (typeof nbits !== "number") {
      throw new TypeError(`nbits must be a number, not ${describe(nbits)}`);
    }
    if (!Number.isSafeInteger(nbits) || nbits < 0 || nbits > 8 * bytes.length) {
      throw new RangeError(
        `nbits must be an integer from 0 to ${8 * bytes.length} (8 per byte of data), got ${nbits}`,
      );
    }
    if (this.#closed) throw new Error(`${this.name}: the message was closed by updateBits()`);
    const eng = this.#engine;
    const whole = Math.floor(nbits / 8);
    const tail = nbits % 8;
    // All but the last piece through update; the last one, shorter than the
    // I/O buffer, with the partial byte after it.
    const lead = whole - (whole % eng.ioBytes);
    this.update(bytes.subarray(0, lead));
    this.#take();
    eng.io.set(bytes.subarray(lead, whole + (tail ? 1 : 0)));
    eng.exports.hasher_finish_bits(whole - lead, tail);
    this.#closed = true;
    return this;
  }

  /** The digest of the message so far (the hasher stays usable). */
  digest() {
    const eng = this.#engine;
    this.#take();
    eng.exports.hasher_digest();
    return eng.io.slice(0, eng.stateBytes);
  }

  hexdigest() {
    return hexOf(this.digest());
  }

  /** The raw state of the message so far. */
  state() {
    const eng = this.#engine;
    this.#take();
    eng.exports.hasher_state();
    return eng.io.slice(0, eng.stateBytes);
  }

  /** An independent hasher with the same message so far. */
  copy() {
    const eng = this.#engine;
    const context = eng.owner === this ? eng.context.slice() : this.#context.slice();
    const twin = new Hasher(eng, context);
    twin.#closed = this.#closed;
    return twin;
  }
}

// The state of a message as a value: concatenation, inverse, repetition
// and the digest both ways. Immutable.
function makeStateClass(bits) {
  return class State {
    #bytes;

    /** A state from its raw bytes; RangeError unless every entry is below p. */
    constructor(raw) {
      const eng = engine(bits);
      const bytes = asRaw(raw, eng.stateBytes, "state");
      eng.io.set(bytes);
      if (eng.exports.state_check() !== 0) {
        throw new RangeError(`not a tavik${bits} state: an element is not below the prime`);
      }
      this.#bytes = bytes.slice();
    }
    static fromBytes(raw) {
      return new State(raw);
    }
    /** The state whose digest is digest (digests and states map one to one). */
    static fromDigest(digest) {
      return new State(stateFromDigest(bits, digest));
    }
    static of(data) {
      return new State(new Hasher(engine(bits)).update(data).state());
    }
    static ofBits(data, nbits) {
      return new State(new Hasher(engine(bits)).updateBits(data, nbits).state());
    }
    /** The state of the empty message. */
    static identity() {
      return new State(new Hasher(engine(bits)).state());
    }

    bytes() {
      return this.#bytes.slice();
    }
    digest() {
      return digestOfState(bits, this.#bytes);
    }
    hexdigest() {
      return hexOf(this.digest());
    }
    toString() {
      return hexOf(this.#bytes);
    }
    equals(other) {
      if (!(other instanceof State)) return false;
      const a = this.#bytes;
      const b = other.#bytes;
      return a.every((v, i) => v === b[i]);
    }
    /** The state of this message followed by each of others in turn. */
    concat(...others) {
      let raw = this.#bytes;
      for (const next of others) raw = combine(bits, raw, State.#raw(next));
      return new State(raw);
    }
    inverse() {
      return new State(inverseOf(bits, this.#bytes));
    }
    isInvertible() {
      try {
        inverseOf(bits, this.#bytes);
        return true;
      } catch {
        return false;
      }
    }
    /** This message repeated times times (number or bigint). */
    repeat(times) {
      return new State(repeatOf(bits, this.#bytes, times));
    }
    /** This state with the leading part prefix removed. */
    withoutPrefix(prefix) {
      return new State(combine(bits, inverseOf(bits, State.#raw(prefix)), this.#bytes));
    }
    /** This state with the trailing part suffix removed. */
    withoutSuffix(suffix) {
      return new State(combine(bits, this.#bytes, inverseOf(bits, State.#raw(suffix))));
    }

    static #raw(value) {
      return value instanceof State ? value.#bytes : value;
    }
  };
}

function combine(bits, first, second) {
  const eng = engine(bits);
  const a = asRaw(first, eng.stateBytes, "first");
  const b = asRaw(second, eng.stateBytes, "second");
  return eng.stateOp("state_concat", [a, b]);
}

function digestOfState(bits, state) {
  const eng = engine(bits);
  return eng.stateOp("state_invert_entries", [asRaw(state, eng.stateBytes, "state")]);
}

function stateFromDigest(bits, digest) {
  const eng = engine(bits);
  const d = asRaw(digest, eng.stateBytes, "digest");
  eng.io.set(d);
  if (eng.exports.state_check() !== 0) {
    throw new RangeError(`not a tavik${bits} digest: an element is not below the prime`);
  }
  return eng.stateOp("state_invert_entries", [d]);
}

function inverseOf(bits, state) {
  const eng = engine(bits);
  return eng.stateOp("state_inverse", [asRaw(state, eng.stateBytes, "state")]);
}

function repeatOf(bits, state, times) {
  const eng = engine(bits);
  const raw = asRaw(state, eng.stateBytes, "state");
  return eng.stateOp("state_repeat", [raw], asCount(times));
}

function makeVariant(bits) {
  /** A new hasher, with data appended when given. */
  const create = function (data) {
    const h = new Hasher(engine(bits));
    if (data !== undefined) h.update(data);
    return h;
  };
  Object.defineProperty(create, "name", { value: `tavik${bits}` });
  create.digestSize = bits / 2;
  create.blockSize = bits / 32;
  create.State = makeStateClass(bits);
  /** The raw state of first then second, from the raw states of both. */
  create.combine = (first, second) => combine(bits, first, second);
  /** The digest of a raw state. */
  create.digestOfState = (state) => digestOfState(bits, state);
  /** The raw state of a digest. */
  create.stateFromDigest = (digest) => stateFromDigest(bits, digest);
  /** The raw state that undoes state (RangeError when there is none). */
  create.inverse = (state) => inverseOf(bits, state);
  /** The raw state of the message of state repeated times times. */
  create.repeat = (state, times) => repeatOf(bits, state, times);
  /** One-shot: the digest of data, as bytes and as hexadecimal. */
  create.digest = (data) => create(data).digest();
  create.hex = (data) => create(data).hexdigest();
  return create;
}

export const tavik256 = makeVariant(256);
export const tavik128 = makeVariant(128);
export { hexOf as toHex };
export { checksumLine } from "./line.js";
