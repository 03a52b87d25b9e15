// The JavaScript surface: argument checking, input types, hashers of both
// variants side by side, copy, updateBits, the state operations and init.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { init, initSync, tavik128, tavik256 } from "../src/index.js";
import { messageBytes, toHex } from "./support.js";

await init();
const VARIANTS = [tavik256, tavik128];

// A copy of bytes in a SharedArrayBuffer of their size.
function shared(bytes) {
  const copy = new Uint8Array(new SharedArrayBuffer(bytes.length));
  copy.set(bytes);
  return copy;
}

describe("modules", () => {
  test("import nothing and export their memory", () => {
    for (const bits of [256, 128]) {
      const module = new WebAssembly.Module(readFileSync(new URL(`../dist/tavik${bits}.wasm`, import.meta.url)));
      assert.deepEqual(WebAssembly.Module.imports(module), []);
      assert.ok(WebAssembly.Module.exports(module).some((e) => e.name === "memory" && e.kind === "memory"));
    }
  });

  test("init is idempotent; hashing before it throws", async () => {
    assert.equal(init(), init());
    await init();
    initSync();
    // A second copy of the package, not yet initialised.
    const fresh = await import(`../src/index.js?fresh=${Date.now()}`);
    assert.throws(() => fresh.tavik256("x"), { name: "Error", message: /await init\(\)/ });
    await fresh.init();
    assert.equal(fresh.tavik256("x").hexdigest(), tavik256("x").hexdigest());
  });
});

for (const variant of VARIANTS) {
  describe(variant.name, () => {
    const size = variant.digestSize;

    test("sizes", () => {
      const h = variant();
      assert.equal(h.name, variant.name);
      assert.equal(h.digest().length, size);
      assert.equal(h.state().length, size);
      assert.equal(size, variant.name === "tavik256" ? 128 : 64);
    });

    test("every input type gives the bytes' digest", () => {
      const bytes = messageBytes(7, 8 * 40);
      const want = variant(bytes).hexdigest();
      const padded = new Uint8Array(48);
      padded.set(bytes, 4);
      const inputs = [
        bytes.buffer,
        Buffer.from(bytes),
        new DataView(padded.buffer, 4, 40),
        new Uint16Array(padded.buffer, 4, 20),
        new Float64Array(bytes.buffer),
        shared(bytes).buffer,
        new Uint8Array(shared(padded).buffer, 4, 40),
      ];
      for (const input of inputs) assert.equal(variant(input).hexdigest(), want, input.constructor.name);
      assert.equal(variant("h\u00e9llo \u{1F600}").hexdigest(), variant(Buffer.from("h\u00e9llo \u{1F600}", "utf8")).hexdigest());
      assert.equal(variant().update("").hexdigest(), variant().hexdigest());
      assert.equal(variant.hex(bytes), want);
      assert.equal(toHex(variant.digest(bytes)), want);
    });

    test("a state or digest in shared memory is read as in any other", () => {
      const h = variant("abc");
      const state = shared(h.state());
      assert.equal(variant.fromState(state.buffer).update("d").hexdigest(), variant.hex("abcd"));
      assert.ok(new variant.State(state).equals(h.state()));
      assert.equal(toHex(variant.stateFromDigest(shared(h.digest()).buffer)), toHex(h.state()));
    });

    test("invalid arguments throw TypeError or RangeError", () => {
      const state = variant("a").state();
      const cases = [
        [() => variant(42), TypeError, /data must be/],
        [() => variant().update(null), TypeError, /not null/],
        [() => variant().update([1, 2]), TypeError, /not Array/],
        [() => variant().update({}), TypeError, /not Object/],
        [() => variant().updateBits(new Uint8Array(1), "3"), TypeError, /nbits/],
        [() => variant().updateBits(new Uint8Array(1), 9), RangeError, /from 0 to 8/],
        [() => variant().updateBits(new Uint8Array(1), -1), RangeError, /nbits/],
        [() => variant().updateBits(new Uint8Array(1), 1.5), RangeError, /nbits/],
        [() => variant.combine(state, new Uint8Array(size - 1)), RangeError, new RegExp(`${size - 1} bytes, ${size} expected`)],
        [() => variant.combine("a", state), TypeError, /first must be/],
        [() => variant.combine(state, new Uint8Array(size).fill(0xff)), RangeError, /element 0 \(m00\) is not below p/],
        [() => variant.digestOfState(undefined), TypeError, /state must be/],
        [() => variant.stateFromDigest(new Uint8Array(size).fill(0xff)), RangeError, /digest: element 0/],
        [() => variant.inverse(new Uint8Array(size)), RangeError, /determinant is 0/],
        [() => variant.repeat(state, -1), RangeError, /times/],
        [() => variant.repeat(state, 2 ** 64), RangeError, /times/],
        [() => variant.repeat(state, 1n << 64n), RangeError, /times/],
        [() => variant.repeat(state, "2"), TypeError, /times/],
        [() => new variant.State(new Uint8Array(3)), RangeError, /bytes/],
      ];
      for (const [call, type, message] of cases) assert.throws(call, { name: type.name, message }, call.toString());
    });

    test("updateBits closes the message", () => {
      const h = variant().updateBits(new Uint8Array([0xa5]), 3);
      const digest = h.hexdigest();
      assert.throws(() => h.update("x"), { name: "Error", message: /closed/ });
      assert.throws(() => h.updateBits(new Uint8Array(1), 1), /closed/);
      assert.equal(h.hexdigest(), digest);
      assert.throws(() => h.copy().update("x"), /closed/);
      // Only the top bits of the last byte count.
      assert.equal(variant().updateBits(new Uint8Array([0xbf]), 3).hexdigest(), digest);
      assert.equal(variant().updateBits(new Uint8Array([0xa5, 0xff]), 8).hexdigest(), variant(new Uint8Array([0xa5])).hexdigest());
      assert.equal(variant().updateBits(new Uint8Array(2), 16n).hexdigest(), variant(new Uint8Array(2)).hexdigest());
    });

    test("hashers interleaved and copied keep their own messages", () => {
      const data = messageBytes(11, 8 * 3000);
      const hashers = [variant(), variant(), tavik256(), tavik128()];
      for (let at = 0; at < data.length; at += 97) {
        for (const h of hashers) h.update(data.subarray(at, at + 97));
      }
      for (const h of hashers) assert.equal(h.hexdigest(), (h.name === "tavik256" ? tavik256 : tavik128)(data).hexdigest());
      const h = variant(data.subarray(0, 1001));
      const twin = h.copy();
      h.update("tail");
      assert.equal(twin.hexdigest(), variant(data.subarray(0, 1001)).hexdigest());
      twin.update("tail");
      assert.equal(twin.hexdigest(), h.hexdigest());
      assert.equal(variant().copy().hexdigest(), variant().hexdigest());
    });

    test("states as values", () => {
      const { State } = variant;
      const whole = State.of("hello, world");
      const head = State.of("hello, ");
      const tail = State.of("world");
      assert.ok(head.concat(tail).equals(whole));
      assert.ok(State.identity().concat(head, tail).equals(whole));
      assert.ok(whole.withoutPrefix(head).equals(tail));
      assert.ok(whole.withoutSuffix(tail).equals(head));
      assert.ok(whole.concat(whole.inverse()).equals(State.identity()));
      assert.ok(whole.isInvertible());
      assert.equal(whole.hexdigest(), variant("hello, world").hexdigest());
      assert.ok(State.fromDigest(whole.digest()).equals(whole));
      assert.ok(State.fromBytes(whole.bytes()).equals(whole));
      assert.equal(whole.toString(), toHex(variant("hello, world").state()));
      assert.ok(State.ofBits(new Uint8Array([0xf0]), 4).equals(new State(variant().updateBits(new Uint8Array([0xf0]), 4).state())));
      // Repetition: n copies of a part, the empty message for 0, and a count
      // beyond 2^53 by way of its factors.
      const ab = State.of("ab");
      assert.ok(ab.repeat(0).equals(State.identity()));
      assert.ok(ab.repeat(37).equals(State.of("ab".repeat(37))));
      assert.ok(ab.repeat(1n << 60n).equals(ab.repeat(1 << 30).repeat(1 << 30)));
      assert.equal(toHex(variant.repeat(ab.bytes(), 3)), toHex(variant("ababab").state()));
      assert.equal(toHex(variant.inverse(variant.inverse(ab.bytes()))), toHex(ab.bytes()));
      // A matrix of zero determinant has no inverse.
      const singular = new Uint8Array(size);
      singular[0] = 1;
      assert.equal(new State(singular).isInvertible(), false);
      assert.ok(!whole.equals(head) && whole.equals(whole.bytes()) && !whole.equals(whole.bytes().subarray(1)));
      // A hasher continues a message from its state.
      assert.equal(variant.fromState(head).update("world").hexdigest(), whole.hexdigest());
      assert.equal(variant.fromState(head.bytes()).update("world").hexdigest(), whole.hexdigest());
    });
  });
}
