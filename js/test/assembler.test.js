// The assembler: pieces in any order give the digest of the whole, with the
// run table of the module under it; refusals change nothing.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { init, tavik128, tavik256 } from "../src/index.js";
import { messageBytes } from "./support.js";

await init();
const OPEN = (1n << 64n) - 1n;

for (const v of [tavik256, tavik128]) {
  describe(`${v.name}.Assembler`, () => {
    test("any order of any split gives the digest of the whole", () => {
      let seed = 7;
      const next = (n) => {
        seed = (seed * 1103515245 + 12345) % 2 ** 31;
        return seed % n;
      };
      for (let round = 0; round < 15; round++) {
        const m = messageBytes(round + 1, 8 * next(5000));
        const pieces = [];
        for (let at = 0; at < m.length; ) {
          const n = Math.min(m.length - at, 1 + next(round % 2 ? 9 : 700));
          pieces.push([at, n]);
          at += n;
        }
        for (let i = pieces.length - 1; i > 0; i--) {
          const j = next(i + 1);
          [pieces[i], pieces[j]] = [pieces[j], pieces[i]];
        }
        const a = new v.Assembler(m.length);
        for (const [at, n] of pieces) a.add(at, m.subarray(at, at + n));
        assert.deepEqual(a.missing(), []);
        assert.equal(a.hexdigest(), v.hex(m));
        assert.ok(a.state().equals(v.State.of(m)));
        assert.equal(a.received, m.length);
      }
    });

    test("refusals name the problem and change nothing", () => {
      const a = new v.Assembler(100);
      a.add(10, new Uint8Array(10)).add(40, new Uint8Array(10));
      const before = a.missing();
      // The words of the C++ and Python assemblers.
      for (const [at, n, says] of [
        [15, 2, "the piece [15, 17) overlaps bytes already added"],
        [0, 60, "the piece [0, 60) overlaps bytes already added"],
        [95, 6, "the piece [95, 101) reaches past the declared length of 100 bytes"],
        [101, 0, "the piece [101, 101) reaches past the declared length of 100 bytes"],
      ]) {
        assert.throws(() => a.add(at, new Uint8Array(n)), { name: "RangeError", message: `${v.name} assembler: ${says}` });
        assert.deepEqual(a.missing(), before);
        assert.equal(a.received, 20);
      }
      assert.throws(() => a.add(-1, "x"), { name: "RangeError" });
      assert.throws(() => a.add("0", "x"), { name: "TypeError" });
      assert.throws(() => a.digest(), { name: "RangeError", message: /bytes \[0, 10\) are missing/ });
    });

    test("an open length ends where the pieces end", () => {
      const a = new v.Assembler();
      assert.throws(() => a.add(OPEN - 1n, "xy"), {
        name: "RangeError",
        message: `${v.name} assembler: the piece at ${OPEN - 1n} of 2 bytes reaches past the largest offset`,
      });
      assert.throws(() => a.add(OPEN - 1n, "x"), {
        name: "RangeError",
        message: `${v.name} assembler: the piece [${OPEN - 1n}, ${OPEN}) reaches past the largest offset`,
      });
      assert.equal(a.length, null);
      assert.equal(a.hexdigest(), v.hex(""));
      a.add(5, "world");
      assert.deepEqual(a.missing(), [
        [0, 5],
        [10, null],
      ]);
      a.add(0, "hello");
      assert.equal(a.hexdigest(), v.hex("helloworld"));
    });

    test("assemblers and hashers of one variant interleave", () => {
      const a = new v.Assembler(6);
      const b = new v.Assembler(6);
      const h = v("abc");
      a.add(3, "def");
      b.add(0, "xyz");
      h.update("def");
      a.add(0, "abc");
      b.add(3, "uvw");
      assert.equal(a.hexdigest(), h.hexdigest());
      assert.equal(b.hexdigest(), v.hex("xyzuvw"));
    });
  });
}
