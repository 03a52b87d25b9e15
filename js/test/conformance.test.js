// The conformance table (tests/conformance/cases.txt) through JavaScript:
// the same cases run through C, C++, Python and taviksum --join, and each
// outcome here (a value, RangeError, TypeError naming both variants, Error
// for a closed message) is checked against the table.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { init, tavik128, tavik256, version } from "../src/index.js";
import { repoRoot, toHex } from "./support.js";

await init();
const VARIANTS = { 256: tavik256, 128: tavik128 };
const FIELD_C = { 256: 36113n, 128: 15449n };
const utf8 = new TextEncoder();

function readCases() {
  const lines = readFileSync(`${repoRoot}tests/conformance/cases.txt`, "utf8").split("\n");
  const cases = [];
  lines.forEach((text, i) => {
    if (text === "" || text.startsWith("#")) return;
    const fields = text.trim().split(/\s+/);
    const [op, bits, expect, ...rest] = fields;
    const arrow = rest.indexOf("=>");
    cases.push({
      line: i + 1,
      op,
      bits: Number(bits),
      expect,
      args: arrow < 0 ? rest : rest.slice(0, arrow),
      result: arrow < 0 ? undefined : rest[arrow + 1],
    });
  });
  return cases;
}

// The bytes a recipe names, or for o: the State of the other variant.
function make(recipe, bits) {
  const size = bits / 2;
  if (recipe === "zero") return new Uint8Array(size);
  if (recipe.startsWith("len:")) return new Uint8Array(Number(recipe.slice(4)));
  if (recipe.startsWith("p@") || recipe.startsWith("top@")) {
    const [kind, rest] = recipe.split("@");
    const k = Number(rest[0]);
    const raw = make(recipe.slice(recipe.indexOf("@") + 3), bits).slice();
    let element = (1n << BigInt(bits)) - (kind === "p" ? FIELD_C[bits] : 1n);
    const e = size / 4;
    for (let i = 0; i < e; i++, element >>= 8n) raw[k * e + i] = Number(element & 0xffn);
    return raw;
  }
  const kind = recipe[0];
  const text = recipe.slice(2);
  if (kind === "o") return VARIANTS[384 - bits].State.of(text);
  const h = VARIANTS[bits](text);
  return kind === "s" ? h.state() : h.digest();
}

function run({ op, bits, args }) {
  const v = VARIANTS[bits];
  if (op === "closed" || op === "closed_bits") {
    const text = utf8.encode(args[0] ?? "");
    const h = v().updateBits(text, 8 * text.length);
    assert.equal(h.closed, true);
    if (op === "closed") h.update("x");
    else h.updateBits(new Uint8Array(1), 3);
    return undefined;
  }
  if (op === "assemble") {
    const a = new v.Assembler(args[0] === "open" ? undefined : Number(args[0]));
    for (const piece of args.slice(1)) {
      const colon = piece.indexOf(":");
      a.add(BigInt(piece.slice(0, colon)), piece.slice(colon + 1));
    }
    return a.state().bytes();
  }
  const x = make(args[0], bits);
  switch (op) {
    case "parse":
      return new v.State(x).bytes();
    case "parse_digest":
      return v.stateFromDigest(x);
    case "combine": {
      const y = make(args[1], bits);
      const joined = v.combine(x, y);
      // States and raw bytes agree.
      assert.ok(new v.State(x).concat(y).equals(joined));
      return joined;
    }
    case "inverse":
      return v.inverse(x);
    case "repeat":
      return v.repeat(x, BigInt(args[1]));
    case "to_digest":
      return v.digestOfState(x);
    case "continue":
      return v.fromState(x).update(args[1]).digest();
  }
  throw new Error(`unknown op ${op}`);
}

test("every case of the table", () => {
  const cases = readCases();
  assert.ok(cases.length > 40);
  for (const c of cases) {
    const where = `cases.txt line ${c.line}`;
    const other = 384 - c.bits;
    const expected = {
      invalid: { name: "RangeError", message: /bytes, \d+ expected|is not below p/ },
      singular: { name: "RangeError", message: /determinant is 0/ },
      mixed: { name: "TypeError", message: new RegExp(`tavik${c.bits} state and a tavik${other} state`) },
      closed: { name: "Error", message: /closed the message/ },
      overlap: { name: "RangeError", message: /overlaps/ },
      past_length: { name: "RangeError", message: /past/ },
      gap: { name: "RangeError", message: /are missing/ },
    }[c.expect];
    if (expected === undefined) {
      const got = run(c);
      if (c.result !== undefined) {
        const want = make(c.result, c.bits);
        assert.equal(toHex(got), toHex(want), where);
      }
    } else {
      assert.throws(() => run(c), expected, where);
    }
  }
});

test("version is the project version", () => {
  const cmake = readFileSync(`${repoRoot}CMakeLists.txt`, "utf8");
  const pkg = JSON.parse(readFileSync(`${repoRoot}js/package.json`, "utf8"));
  assert.equal(version, cmake.match(/project\(tavik VERSION (\S+)/)[1]);
  assert.equal(version, pkg.version);
});
