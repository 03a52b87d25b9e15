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

// The bytes of a Uint8Array, typed array, DataView, ArrayBuffer or
// SharedArrayBuffer as a Uint8Array over the same memory; null for
// anything else.
function viewOf(value) {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer) {
    return new Uint8Array(value);
  }
  return null;
}

// The bytes of data as a Uint8Array over the same memory (a string as
// UTF-8); TypeError for anything else.
function asBytes(data, what = "data") {
  if (typeof data === "string") return utf8.encode(data);
  const view = viewOf(data);
  if (view !== null) return view;
  throw new TypeError(
    `${what} must be a Uint8Array, ArrayBuffer, typed array, DataView or string, not ${describe(data)}`,
  );
}

// The bytes of a state or digest argument for variant `bits`: a State of
// that variant, or bytes of any size (the module's parse decides whether the
// size is right). TypeError, naming both variants, for a State of the other
// variant; TypeError for a string or anything else.
function rawOf(value, bits, what, verb) {
  if (value instanceof StateBase) {
    if (value.bits !== bits) {
      throw new TypeError(`cannot ${verb} a tavik${bits} state and a tavik${value.bits} state`);
    }
    return value.bytes();
  }
  const view = viewOf(value);
  if (view !== null) return view;
  throw new TypeError(
    `${what} must be a tavik${bits} State or bytes (Uint8Array, ArrayBuffer, typed array or DataView), not ${describe(value)}`,
  );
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
    const memory = e.memory.buffer;
    this.io = new Uint8Array(memory, e.io_buffer(), this.ioBytes + 16);
    this.context = new Uint8Array(memory, e.context_buffer(), e.context_bytes());
    // The hasher whose context is in memory, or null.
    this.owner = null;
  }

  // Runs op (an export name) on the states or digests in args, laid end to
  // end in the I/O buffer, each passed with its size; extra follows the
  // sizes. Returns the result, or throws the module's refusal.
  stateOp(op, args, extra) {
    const io = this.io;
    const sizes = args.map((bytes, i) => {
      io.set(bytes.subarray(0, this.stateBytes), i * this.stateBytes);
      return bytes.length;
    });
    if (extra !== undefined) sizes.push(extra);
    this.check(this.exports[op](...sizes));
    return io.slice(0, this.stateBytes);
  }

  // A module result: nothing for 0, else the refusal as RangeError (the
  // parse's own words) or, for a closed message, Error.
  check(code) {
    if (code === 0) return;
    if (code === CLOSED) {
      throw new Error(`tavik${this.bits}: update after updateBits() closed the message`);
    }
    const length = this.exports.error_message();
    throw new RangeError(textDecoder.decode(this.io.subarray(0, length)));
  }
}

// The module's result for an update of a closed message.
const CLOSED = 4;
const textDecoder = new TextDecoder();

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

  // A hasher of the empty message, of the message whose raw state is
  // prefix, or with the saved context given.
  constructor(eng, { context, prefix } = {}) {
    this.#engine = eng;
    if (context) {
      this.#context = context;
      return;
    }
    this.#context = new Uint8Array(eng.context.length);
    this.#take();
    if (prefix === undefined) {
      eng.exports.hasher_init();
    } else {
      eng.io.set(prefix.subarray(0, eng.stateBytes));
      const code = eng.exports.hasher_from_state(prefix.length);
      if (code !== 0) {
        eng.owner = null;
        eng.check(code);
      }
    }
  }

  // Makes this hasher's context the one in the module's memory.
  #take() {
    const eng = this.#engine;
    if (eng.owner === this) return;
    if (eng.owner !== null) eng.owner.#context.set(eng.context);
    eng.context.set(this.#context);
    eng.owner = this;
  }

  get name() {
    return `tavik${this.#engine.bits}`;
  }
  get digestSize() {
    return this.#engine.stateBytes;
  }
  get blockSize() {
    return this.#engine.stateBytes;
  }
  /** Whether updateBits() has closed the message: the module's own flag. */
  get closed() {
    this.#take();
    return this.#engine.exports.hasher_closed() !== 0;
  }

  /** Appends data; returns this hasher. Throws once updateBits() has closed the message. */
  update(data) {
    const bytes = asBytes(data);
    const eng = this.#engine;
    this.#take();
    // The first piece (empty for empty data) meets a closed message before
    // anything is appended.
    let at = 0;
    do {
      const piece = bytes.subarray(at, at + eng.ioBytes);
      eng.io.set(piece);
      eng.check(eng.exports.hasher_update(piece.length));
      at += eng.ioBytes;
    } while (at < bytes.length);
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
    const eng = this.#engine;
    if (this.closed) eng.check(CLOSED);
    const whole = Math.floor(nbits / 8);
    const tail = nbits % 8;
    // All but the last piece through update; the last one, shorter than the
    // I/O buffer, with the partial byte after it.
    const lead = whole - (whole % eng.ioBytes);
    if (lead > 0) this.update(bytes.subarray(0, lead));
    this.#take();
    eng.io.set(bytes.subarray(lead, whole + (tail ? 1 : 0)));
    eng.check(eng.exports.hasher_update_bits(whole - lead, tail));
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
    return new Hasher(eng, { context });
  }
}

// What every State class derives from, so that a State of either variant
// is recognised (and a mixed pair refused by name).
class StateBase {}

// The state of a message as a value: concatenation, inverse, repetition
// and the digest both ways. Immutable.
function makeStateClass(bits) {
  return class State extends StateBase {
    #bytes;

    /** A state from its raw bytes; RangeError for a wrong size or an element not below p. */
    constructor(raw) {
      super();
      this.#bytes = engine(bits).stateOp("state_parse", [rawOf(raw, bits, "state", "use")], 0);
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

    get bits() {
      return bits;
    }
    get name() {
      return `tavik${bits}`;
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
    /**
     * Equality of the raw bytes, with a State (of either variant: false
     * across variants) or with bytes, as Python's State == bytes.
     */
    equals(other) {
      let b;
      if (other instanceof StateBase) {
        b = other.bytes();
      } else {
        try {
          b = rawOf(other, bits, "other", "compare");
        } catch {
          return false;
        }
      }
      const a = this.#bytes;
      return a.length === b.length && a.every((v, i) => v === b[i]);
    }
    /** The state of this message followed by each of others in turn. */
    concat(...others) {
      let raw = this.#bytes;
      for (const next of others) raw = combine(bits, raw, next);
      return new State(raw);
    }
    /** RangeError when the determinant is 0 (no message's state). */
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
      return new State(combine(bits, inverseOf(bits, prefix), this.#bytes));
    }
    /** This state with the trailing part suffix removed. */
    withoutSuffix(suffix) {
      return new State(combine(bits, this.#bytes, inverseOf(bits, suffix)));
    }
  };
}

function combine(bits, first, second) {
  const a = rawOf(first, bits, "first", "combine");
  const b = rawOf(second, bits, "second", "combine");
  return engine(bits).stateOp("state_concat", [a, b]);
}

function digestOfState(bits, state) {
  return engine(bits).stateOp("state_to_digest", [rawOf(state, bits, "state", "use")]);
}

function stateFromDigest(bits, digest) {
  return engine(bits).stateOp("state_parse", [rawOf(digest, bits, "digest", "use")], 1);
}

function inverseOf(bits, state) {
  return engine(bits).stateOp("state_inverse", [rawOf(state, bits, "state", "invert")]);
}

function repeatOf(bits, state, times) {
  const raw = rawOf(state, bits, "state", "repeat");
  const count = asCount(times);
  return engine(bits).stateOp("state_repeat", [raw], count);
}

const OPEN = (1n << 64n) - 1n;

// The RangeError for the run table's refusal `code` (1 overlap, 2 past the
// length, 3 full) of the piece of n bytes at `at` (bigints), in the words
// the C++ and Python assemblers use.
function refusal(bits, code, at, n, length) {
  const piece = at > OPEN - n ? `at ${at} of ${n} bytes` : `[${at}, ${at + n})`;
  let why = "needs more disjoint ranges than an assembler holds";
  if (code === 1) why = "overlaps bytes already added";
  if (code === 2) {
    why = length === OPEN ? "reaches past the largest offset" : `reaches past the declared length of ${length} bytes`;
  }
  return new RangeError(`tavik${bits} assembler: the piece ${piece} ${why}`);
}

// An offset or length: an integer from 0 to 2^64 - 2 (an offset, 2^64 - 1
// too: the run table refuses it as past the largest offset, as on every
// other surface), as a number or bigint.
function asOffset(value, what) {
  if (typeof value === "number") {
    if (!Number.isSafeInteger(value) || value < 0) {
      throw new RangeError(`${what} must be a non-negative safe integer, got ${value}`);
    }
    return BigInt(value);
  }
  if (typeof value === "bigint") {
    const offset = what === "offset";
    if (value < 0n || value > (offset ? OPEN : OPEN - 1n)) {
      throw new RangeError(`${what} must be from 0 to 2^64 - ${offset ? 1 : 2}, got ${value}`);
    }
    return value;
  }
  throw new TypeError(`${what} must be a number or bigint, not ${describe(value)}`);
}

// A bigint offset as a number where it is one exactly.
function offsetOut(value) {
  return value <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(value) : value;
}

// A message received in pieces in any order, on the module's run table:
// the runs live in this object and are copied into the module's memory for
// each call.
function makeAssemblerClass(bits) {
  return class Assembler {
    #runs = new Uint8Array(0);
    #count = 0;
    #length;
    #received = 0n;

    /** A message of length bytes (number or bigint), or, without one, ending where the pieces end. */
    constructor(length) {
      this.#length = length === undefined || length === null ? OPEN : asOffset(length, "length");
    }

    get length() {
      return this.#length === OPEN ? null : offsetOut(this.#length);
    }
    get received() {
      return offsetOut(this.#received);
    }

    // The module, with this assembler's runs in its memory.
    #load() {
      const eng = engine(bits);
      const e = eng.exports;
      new Uint8Array(e.memory.buffer, e.runs_buffer(), this.#runs.length).set(this.#runs);
      return eng;
    }

    /**
     * Hashes data as the bytes at offset and joins them. RangeError, with
     * nothing changed, when they overlap bytes already added or reach past
     * the length.
     */
    add(offset, data) {
      const at = asOffset(offset, "offset");
      const bytes = asBytes(data);
      const n = BigInt(bytes.length);
      const eng = this.#load();
      const admits = eng.exports.assembler_admits(this.#count, this.#length, at, n);
      if (admits !== 0) throw refusal(bits, admits, at, n, this.#length);
      // Hashing the piece leaves the runs in the module's memory as they are.
      const state = new Hasher(eng).update(bytes).state();
      eng.io.set(state);
      const code = eng.exports.assembler_join(this.#count, this.#length, at, n, state.length);
      if (code >= 16) eng.check(code - 16);
      if (code !== 0) throw refusal(bits, code, at, n, this.#length);
      const e = eng.exports;
      this.#count = e.run_count();
      this.#runs = new Uint8Array(e.memory.buffer, e.runs_buffer(), this.#count * e.run_bytes()).slice();
      this.#received += n;
      return this;
    }

    /** The gaps as [start, end] pairs in order; with no length the last one ends at null. */
    missing() {
      const eng = this.#load();
      const gaps = [];
      let from = 0n;
      while (eng.exports.assembler_gap(this.#count, this.#length, from) === 1) {
        const view = new DataView(eng.io.buffer, eng.io.byteOffset, 16);
        const begin = view.getBigUint64(0, true);
        const end = view.getBigUint64(8, true);
        gaps.push([offsetOut(begin), end === OPEN ? null : offsetOut(end)]);
        if (end === OPEN) break;
        from = end;
      }
      return gaps;
    }

    /** The State of the whole message; RangeError naming the first gap while bytes are missing. */
    state() {
      const eng = this.#load();
      if (eng.exports.assembler_state(this.#count, this.#length) !== 0) {
        const [begin, end] = this.missing()[0];
        throw new RangeError(`tavik${bits} assembler: bytes [${begin}, ${end ?? "end"}) are missing`);
      }
      return new (engineState(bits))(eng.io.slice(0, eng.stateBytes));
    }
    digest() {
      return this.state().digest();
    }
    hexdigest() {
      return hexOf(this.digest());
    }
  };
}

const stateClasses = {};
function engineState(bits) {
  return stateClasses[bits];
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
  // The bytes an HMAC construction pads a key to: the digest size, as in
  // every tavik interface (a whole number of the 8 or 4 bytes absorbed at a time).
  create.blockSize = bits / 2;
  create.State = makeStateClass(bits);
  stateClasses[bits] = create.State;
  /** A message received in pieces in any order: new tavikNNN.Assembler(length?). */
  create.Assembler = makeAssemblerClass(bits);
  /** A hasher that continues the message whose state (a State or raw bytes) is given. */
  create.fromState = (state) => new Hasher(engine(bits), { prefix: rawOf(state, bits, "state", "continue") });
  /** The raw state of first then second (States or raw states). */
  create.combine = (first, second) => combine(bits, first, second);
  /** The digest of a state. */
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

/** The version of the package, that of the C library and the Python package. */
export const version = "1.0.0";

export const tavik256 = makeVariant(256);
export const tavik128 = makeVariant(128);
export { hexOf as toHex };
export { checksumLine } from "./line.js";
