// The Node helpers and taviksum-js fail as promises and messages, never by
// ending the process: each case runs in a fresh process, so that the failing
// call is the first one, made before the modules have loaded.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, openSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { init, tavik128 } from "../src/index.js";
import { absorbPlanned } from "../src/planned_read.js";

const node = fileURLToPath(new URL("../src/node.js", import.meta.url));
const { hashStream } = await import("../src/node.js");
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

test("taviksum-js: one line and status 1 for a file it cannot read, two for usage", () => {
  const missing = join(work, "missing");
  // A folder as standard input: Node's own stdin for it ends at once, as if
  // empty.
  const folder = openSync(work, "r");
  const cases = [
    [[missing], "ignore", 1, new RegExp(`^taviksum-js: ${missing}: No such file or directory$`)],
    [[work], "ignore", 1, new RegExp(`^taviksum-js: ${work}: Is a directory$`)],
    [["-"], folder, 1, /^taviksum-js: -: Is a directory$/],
    // taviksum's words and status for usage errors.
    [["-a"], "ignore", 1, /^taviksum-js: option requires an argument -- 'a'$/],
    [["-a", "7"], "ignore", 1, /^taviksum-js: invalid algorithm '7' \(choose 256 or 128\)$/],
    [["--algorithm="], "ignore", 1, /^taviksum-js: invalid algorithm '' \(choose 256 or 128\)$/],
    [["--bogus"], "ignore", 1, /^taviksum-js: unrecognized option '--bogus'$/],
    [["-x"], "ignore", 1, /^taviksum-js: invalid option -- 'x'$/],
    [["--tag=1"], "ignore", 1, /^taviksum-js: option '--tag' doesn't allow an argument$/],
  ];
  for (const [args, stdin, status, message] of cases) {
    const r = spawnSync(process.execPath, [bin, ...args], { encoding: "utf8", stdio: [stdin, "pipe", "pipe"] });
    assert.equal(r.status, status, args.join(" "));
    assert.equal(r.stdout, "", args.join(" "));
    const lines = r.stderr.trimEnd().split("\n");
    assert.match(lines[0], message, r.stderr);
    const usage = args[0] !== "-" && args[0].startsWith("-");
    assert.deepEqual(lines.slice(1), usage ? ["Try 'taviksum-js --help' for more information."] : [], r.stderr);
  }
});

test("taviksum-js: the spellings of its options that taviksum takes", () => {
  const path = join(work, "options.bin");
  writeFileSync(path, "abc");
  const run = (...args) => spawnSync(process.execPath, [bin, ...args], { encoding: "utf8" });
  const plain = run("-a", "128", path);
  const tagged = run("--tag", path);
  assert.equal(plain.status, 0, plain.stderr);
  for (const args of [["-a128"], ["--algorithm=128"], ["--algorithm", "128"], ["--alg", "128"]]) {
    assert.equal(run(...args, path).stdout, plain.stdout, args.join(" "));
  }
  assert.equal(run("--ta", path).stdout, tagged.stdout);
  assert.match(tagged.stdout, /^TAVIK256 \(/);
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
  assert.equal(r.stdout, "taviksum-js: write error: No space left on device\n");
});

// Runs taviksum-js with args and stdin, and cuts the file at path to
// keepBytes once the process has read more than 32 MiB (its reads counted
// by /proc/PID/io, so the cut falls while it reads, not before it starts).
function cutWhileRead(args, stdin, path, keepBytes) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [bin, ...args], { stdio: [stdin, "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    let cut = false;
    const poll = setInterval(() => {
      let read = 0;
      try {
        read = Number(/rchar: (\d+)/.exec(readFileSync(`/proc/${child.pid}/io`, "utf8"))[1]);
      } catch {
        return;
      }
      if (read > 32 << 20) {
        truncateSync(path, keepBytes);
        cut = true;
        clearInterval(poll);
      }
    }, 2);
    child.on("error", reject);
    child.on("close", (status) => {
      clearInterval(poll);
      resolve({ status, stdout, stderr, cut });
    });
  });
}

test("taviksum-js: a file cut short while it is read is an error, named or on standard input", async () => {
  const path = join(work, "shrinks.bin");
  for (const named of [true, false]) {
    // Sparse, so that writing it costs nothing; reading its 1 GiB takes seconds.
    writeFileSync(path, "");
    truncateSync(path, 1 << 30);
    const stdin = named ? "ignore" : openSync(path, "r");
    const r = await cutWhileRead(named ? [path] : [], stdin, path, 1 << 20);
    const what = named ? "named" : "standard input";
    assert.ok(r.cut, `${what}: the file was read whole before it could be cut`);
    assert.equal(r.stdout, "", what);
    assert.equal(r.status, 1, what);
    assert.match(r.stderr, /^taviksum-js: .*: file shrank while it was read\n$/, what);
  }
});

test("a regular file is read to its size at the start: a longer file, a shorter one, a /sys-like one", async () => {
  await init();
  const content = new Uint8Array(3 << 20).map((_, i) => (i * 7) & 255);
  // A file handle whose reads see `holds` bytes of content and whose size,
  // asked again, is `sizeNow`.
  const handle = (holds, sizeNow) => ({
    async read(buffer, offset, length, position) {
      const piece = content.subarray(position, Math.min(position + length, holds));
      buffer.set(piece, offset);
      return { bytesRead: piece.length };
    },
    async stat() {
      return { size: sizeNow };
    },
  });
  const planned = 2 << 20;
  const cases = [
    ["grown since it was opened", handle(3 << 20, 3 << 20), content.subarray(0, planned)],
    ["shrunk while it is read", handle(1 << 20, 1 << 20), null],
    ["holding less than its size says, which it still says", handle(5000, planned), content.subarray(0, 5000)],
  ];
  for (const [what, h, want] of cases) {
    const run = absorbPlanned(h, planned, tavik128());
    if (want === null) {
      await assert.rejects(run, /file shrank while it was read/, what);
    } else {
      assert.equal((await run).hexdigest(), tavik128.hex(want), what);
    }
  }
});

test("hashStream refuses a stream that decodes its bytes to text", async () => {
  const { Readable } = await import("node:stream");
  const bytes = Buffer.from([0xc3, 0x28, 0xff, 0x00]);
  for (const encoding of ["utf8", "latin1", "hex"]) {
    const s = Readable.from([bytes], { objectMode: false });
    s.setEncoding(encoding);
    await assert.rejects(hashStream(s), { name: "TypeError", message: new RegExp(`decodes its bytes as ${encoding}`) });
  }
});

test("taviksum-js: a name that is not UTF-8 is the file hashed, and printed as it was given", async () => {
  await init();
  // 0xff is no UTF-8; Node's arguments hold U+FFFD in its place, the name of the other file.
  writeFileSync(Buffer.from(join(work, "\xff"), "latin1"), "the named file");
  writeFileSync(join(work, "\ufffd"), "another file");
  const r = spawnSync("sh", ["-c", `exec "$0" "$1" -a 128 "$(printf '\\377')"`, process.execPath, bin], { cwd: work });
  assert.equal(r.status, 0, r.stderr.toString());
  assert.deepEqual(r.stdout, Buffer.from(`${tavik128.hex("the named file")}  \xff\n`, "latin1"));
});
