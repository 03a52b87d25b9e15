// Shared by the tests: the generated messages, the known-answer files and
// the native libraries' digests (written by tests/js/write_digests.cpp).
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The source tree: TAVIK_SOURCE_DIR, else the nearest folder above the
// tests that holds the known answers. The tests run in the package the
// build assembles (build/wasm/js/, build/default/wasm/js/), below it.
function findSourceTree() {
  if (process.env.TAVIK_SOURCE_DIR) return join(process.env.TAVIK_SOURCE_DIR, "/");
  let dir = fileURLToPath(new URL("..", import.meta.url));
  while (!existsSync(join(dir, "tests", "vectors", "tavik256.txt"))) {
    const up = dirname(dir);
    if (up === dir) throw new Error("the source tree was not found: set TAVIK_SOURCE_DIR");
    dir = up;
  }
  return join(dir, "/");
}

export const repoRoot = findSourceTree();

// In CI (CI set, as CI services and .ci/run do), what a test needs and
// cannot find is a failure, not a reason to skip.
export const inCI = Boolean(process.env.CI);

export function fromHex(hex) {
  return new Uint8Array(Buffer.from(hex, "hex"));
}

export function toHex(bytes) {
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("hex");
}

// The ceil(bits / 8) bytes of message (seed, bits): byte i is the top byte
// of the (i + 1)-th step of a 32-bit xorshift generator from seed | 1, and
// the bits of a partial last byte past the message are cleared.
export function messageBytes(seed, bits) {
  const n = Math.ceil(bits / 8);
  const m = new Uint8Array(n);
  let x = (seed | 1) >>> 0;
  for (let i = 0; i < n; i++) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    m[i] = x >>> 24;
  }
  if (bits % 8 !== 0) m[n - 1] &= 0xff00 >> bits % 8;
  return m;
}

// The records of tests/vectors/tavikNNN.txt: { bits, message, state, digest }.
export function knownAnswers(bits) {
  const text = readFileSync(`${repoRoot}tests/vectors/tavik${bits}.txt`, "utf8");
  const records = [];
  let record = {};
  for (const line of text.split("\n")) {
    const m = /^(\w+) = ?(.*)$/.exec(line);
    if (!m) continue;
    record[m[1]] = m[1] === "bits" ? Number(m[2]) : fromHex(m[2]);
    if (m[1] === "digest") {
      records.push(record);
      record = {};
    }
  }
  return records;
}

// The native digests, or null when no build has written them (an error in
// CI): TAVIK_NATIVE_DIGESTS, else build/default's file.
export function nativeDigests() {
  const path = process.env.TAVIK_NATIVE_DIGESTS ?? `${repoRoot}build/default/tests/js/digests.json`;
  if (!existsSync(path)) {
    if (inCI) throw new Error(`no native digests at ${path}: build the default preset first`);
    return null;
  }
  return JSON.parse(readFileSync(path, "utf8"));
}
