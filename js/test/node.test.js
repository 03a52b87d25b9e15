// The Node helpers and taviksum-js fail as promises and messages, never by
// ending the process: each case runs in a fresh process, so that the failing
// call is the first one, made before the modules have loaded.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, openSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

const node = fileURLToPath(new URL("../src/node.js", import.meta.url));
const bin = fileURLToPath(new URL("../bin/taviksum-js.js", import.meta.url));
const work = mkdtempSync(join(tmpdir(), "tavik-node-"));
after(() => rmSync(work, { recursive: true, force: true }));

// Runs script (an ES module body with hashFile and hashStream in scope) in
// a new Node process; returns its status and output.
function runScript(script) {
  const source = `import { hashFile, hashStream } from ${JSON.stringify(node)};\n${script}`;
  return spawnSync(process.execPath, ["--input-type=module", "-e", source], { encoding: "utf8" });
}

test("a failing first call of hashFile or hashStream rejects", () => {
  const missing = join(work, "missing");
  const cases = [
    ["a missing file", `hashFile(${JSON.stringify(missing)})`, "ENOENT"],
    ["a folder", `hashFile(${JSON.stringify(work)})`, "EISDIR"],
    [
      "a stream that fails at once",
      `(async () => { const { Readable } = await import("node:stream");
         const s = new Readable({ read() {} }); s.destroy(Object.assign(new Error("x"), { code: "EBROKEN" }));
         return hashStream(s); })()`,
      "EBROKEN",
    ],
    [
      "a stream that fails while the modules load",
      `(async () => { const { Readable } = await import("node:stream");
         const s = new Readable({ read() {} });
         const p = hashStream(s); s.destroy(Object.assign(new Error("x"), { code: "ELATE" })); return p; })()`,
      "ELATE",
    ],
  ];
  for (const [what, call, code] of cases) {
    const r = runScript(`${call}.then(() => console.log("resolved"), (e) => console.log("rejected", e.code));`);
    assert.equal(r.stderr, "", what);
    assert.equal(r.status, 0, what);
    assert.equal(r.stdout, `rejected ${code}\n`, what);
  }
});

test("taviksum-js: one line and status 1 for a file it cannot read, 2 for usage", () => {
  const missing = join(work, "missing");
  // A folder as standard input: Node's own stdin for it ends at once, as if
  // empty.
  const folder = openSync(work, "r");
  const cases = [
    [[missing], "ignore", 1, new RegExp(`^taviksum-js: ${missing}: ENOENT`)],
    [[work], "ignore", 1, new RegExp(`^taviksum-js: ${work}: EISDIR`)],
    [["-"], folder, 1, /^taviksum-js: -: EISDIR/],
    [["-a"], "ignore", 2, /^taviksum-js: -a takes 256 or 128$/],
  ];
  for (const [args, stdin, status, message] of cases) {
    const r = spawnSync(process.execPath, [bin, ...args], { encoding: "utf8", stdio: [stdin, "pipe", "pipe"] });
    assert.equal(r.status, status, args.join(" "));
    assert.equal(r.stdout, "", args.join(" "));
    const lines = r.stderr.trimEnd().split("\n");
    assert.match(lines[0], message, r.stderr);
    assert.equal(lines.length, status === 2 ? 2 : 1, r.stderr);
  }
});

test("taviksum-js: standard input from a regular file is read through", () => {
  const path = join(work, "input.bin");
  writeFileSync(path, Buffer.alloc(3 << 20, 0xa5));
  const input = openSync(path, "r");
  const r = spawnSync(process.execPath, [bin, "-a", "128"], { encoding: "utf8", stdio: [input, "pipe", "pipe"] });
  const whole = spawnSync(process.execPath, [bin, "-a", "128", path], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, whole.stdout.replace(path, "-"));
});

test("taviksum-js: a failing standard output is a message and status 1", () => {
  // Writes to /dev/full fail with ENOSPC; standard error goes to the pipe.
  const r = spawnSync("sh", ["-c", `"${process.execPath}" "${bin}" "${bin}" 2>&1 >/dev/full`], {
    encoding: "utf8",
  });
  assert.equal(r.status, 1, r.stdout);
  assert.match(r.stdout, /^taviksum-js: standard output: .*\n$/);
});
