// Every known answer of tests/vectors, one-shot and split, and the random
// messages of the native libraries (tests/js/write_digests.cpp).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { init, tavik128, tavik256 } from "../src/index.js";
import { fromHex, knownAnswers, messageBytes, nativeDigests, toHex } from "./support.js";

await init();
const VARIANTS = [
  [256, tavik256],
  [128, tavik128],
];

// The hasher of the first bits bits of data, with the whole bytes appended
// in pieces cut at the given offsets.
function hashSplit(variant, data, bits, cuts = []) {
  const whole = Math.floor(bits / 8);
  const h = variant();
  let at = 0;
  for (const cut of [...cuts, whole]) {
    h.update(data.subarray(at, cut));
    at = cut;
  }
  if (bits % 8 !== 0) h.updateBits(data.subarray(whole), bits % 8);
  return h;
}

function check(h, state, digest, what) {
  assert.equal(toHex(h.state()), toHex(state), `state of ${what}`);
  assert.equal(h.hexdigest(), toHex(digest), `digest of ${what}`);
}

for (const [bits, variant] of VARIANTS) {
  describe(`tavik${bits}`, () => {
    test("known answers, one-shot and through updateBits", () => {
      const records = knownAnswers(bits);
      assert.ok(records.length > 40);
      for (const r of records) {
        check(hashSplit(variant, r.message, r.bits), r.state, r.digest, `${r.bits} bits`);
        const h = variant().updateBits(r.message, r.bits);
        check(h, r.state, r.digest, `${r.bits} bits by updateBits`);
      }
    });

    test("known answers split at every position (up to 300 bits)", () => {
      for (const r of knownAnswers(bits).filter((r) => r.bits <= 300)) {
        for (let cut = 0; cut <= r.bits >> 3; cut++) {
          check(hashSplit(variant, r.message, r.bits, [cut]), r.state, r.digest, `${r.bits} bits cut at ${cut}`);
        }
      }
    });

    const native = nativeDigests();
    const skip = native === null && "no native digests (run the default workflow or set TAVIK_NATIVE_DIGESTS)";

    test("random messages against the native library", { skip }, () => {
      for (const r of native[`tavik${bits}.messages`]) {
        const data = messageBytes(r.seed, r.bits);
        const state = fromHex(r.state);
        const digest = fromHex(r.digest);
        check(hashSplit(variant, data, r.bits), state, digest, `seed ${r.seed}, ${r.bits} bits`);
        const whole = r.bits >> 3;
        if (whole <= 200) {
          // Every split into two updates, and every split into three at
          // block-sized strides.
          for (let cut = 0; cut <= whole; cut++) {
            check(hashSplit(variant, data, r.bits, [cut]), state, digest, `seed ${r.seed} cut at ${cut}`);
          }
          for (let a = 0; a <= whole; a += 3) {
            for (let b = a; b <= whole; b += 5) {
              assert.equal(hashSplit(variant, data, r.bits, [a, b]).hexdigest(), r.digest);
            }
          }
        } else {
          // Long ones in uneven pieces across the 64 KiB pieces of update.
          const cuts = [1, 9, 65536 + 3, 65536 * 2 + 8].filter((c) => c < whole);
          check(hashSplit(variant, data, r.bits, cuts), state, digest, `seed ${r.seed} in pieces`);
        }
      }
    });

    test("combine of the parts' states is the whole's", { skip }, () => {
      for (const r of native[`tavik${bits}.messages`].filter((r) => r.bits <= 1600 || r.bits % 8)) {
        const data = messageBytes(r.seed, r.bits);
        const whole = r.bits >> 3;
        for (const cut of new Set([0, 1, whole >> 1, whole - 1, whole].filter((c) => c >= 0 && c <= whole))) {
          const first = variant(data.subarray(0, cut)).state();
          const second = variant().updateBits(data.subarray(cut), r.bits - 8 * cut).state();
          assert.equal(toHex(variant.combine(first, second)), r.state, `seed ${r.seed} cut at ${cut}`);
        }
      }
    });

    test("digestOfState and stateFromDigest are inverse maps", { skip }, () => {
      for (const r of native[`tavik${bits}.messages`].slice(0, 40)) {
        assert.equal(toHex(variant.digestOfState(fromHex(r.state))), r.digest);
        assert.equal(toHex(variant.stateFromDigest(fromHex(r.digest))), r.state);
      }
    });
  });
}
