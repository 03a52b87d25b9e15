// The packed package installs offline into an empty folder and works there;
// its command prints taviksum's lines. It carries each module once, each
// below 64 KiB, and no tests or development server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { init, tavik128, tavik256 } from "../src/index.js";
import { inCI } from "./support.js";

await init();
const jsDir = fileURLToPath(new URL("..", import.meta.url));
const work = mkdtempSync(join(tmpdir(), "tavik-js-"));
after(() => rmSync(work, { recursive: true, force: true }));

function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["pipe", "pipe", "pipe"], ...options });
}

function hasNpm() {
  try {
    run("npm", ["--version"]);
    return true;
  } catch {
    return false;
  }
}

// The limit on each module's size, so that the package stays small to embed.
const MODULE_LIMIT = 64 * 1024;

test("npm pack, then npm install --offline of the tarball into an empty folder", { skip: !inCI && !hasNpm() && "npm not found" }, async () => {
  const packed = JSON.parse(run("npm", ["pack", "--json", "--pack-destination", work], { cwd: jsDir }));
  const files = packed[0].files.map((f) => f.path);
  for (const f of ["src/index.js", "src/index.d.ts", "dist/tavik256.wasm.js", "dist/tavik128.wasm.js", "bin/taviksum-js.js", "web/index.html", "web/worker.js"]) {
    assert.ok(files.includes(f), `${f} is packed`);
  }
  for (const f of files) {
    assert.ok(!/^(test|bench)|\.wasm$|^web\/serve\.js$/.test(f), `${f} is not packed`);
  }
  const app = join(work, "app");
  run("mkdir", ["-p", app]);
  const tarball = readdirSync(work).find((f) => /^tavik-.*\.tgz$/.test(f));
  run("npm", ["install", "--offline", "--no-audit", "--no-fund", join(work, tarball)], { cwd: app });
  const script = `import { init, tavik256, tavik128 } from "tavik";
    import { hashFile } from "tavik/node";
    await init();
    console.log(tavik256("abc").hexdigest(), tavik128("abc").hexdigest());`;
  const out = run("node", ["--input-type=module", "-e", script], { cwd: app }).trim();
  assert.equal(out, `${tavik256("abc").hexdigest()} ${tavik128("abc").hexdigest()}`);

  // Each embedded module is the build's, and below the limit.
  for (const bits of [256, 128]) {
    const installed = join(app, "node_modules", "tavik", "dist", `tavik${bits}.wasm.js`);
    const module = Buffer.from((await import(pathToFileURL(installed))).default, "base64");
    assert.deepEqual(module, readFileSync(join(jsDir, "dist", `tavik${bits}.wasm`)), `tavik${bits}.wasm.js embeds the module`);
    assert.ok(module.length < MODULE_LIMIT, `tavik${bits}.wasm is ${module.length} bytes, the limit ${MODULE_LIMIT}`);
  }

  // The installed command: files, standard input, --tag and -a 128.
  writeFileSync(join(app, "a b.txt"), "some text\n");
  const bin = join(app, "node_modules", ".bin", "taviksum-js");
  assert.equal(run(bin, ["a b.txt"], { cwd: app }), `${tavik256("some text\n").hexdigest()}  a b.txt\n`);
  assert.equal(run(bin, ["-a", "128", "--tag", "-"], { cwd: app, input: "xyz" }), `TAVIK128 (-) = ${tavik128("xyz").hexdigest()}\n`);
  assert.throws(() => run(bin, ["missing.txt"], { cwd: app }), (e) => e.status === 1 && /missing\.txt/.test(e.stderr));
  assert.throws(() => run(bin, ["-a", "512"], { cwd: app }), (e) => e.status === 1 && /invalid algorithm/.test(e.stderr));
});

test("hashFile and hashStream agree with the in-memory hash", async () => {
  const { hashFile, hashStream } = await import("../src/node.js");
  const { Readable } = await import("node:stream");
  const data = new Uint8Array(3 * 1024 * 1024 + 5).map((_, i) => (i * 131) >>> 3);
  const path = join(work, "big.bin");
  writeFileSync(path, data);
  assert.equal((await hashFile(path)).hexdigest(), tavik256(data).hexdigest());
  assert.equal((await hashFile(path, 128)).hexdigest(), tavik128(data).hexdigest());
  const stream = Readable.from([Buffer.from("ab"), "c", new Uint8Array([100])]);
  assert.equal((await hashStream(stream, "tavik128")).hexdigest(), tavik128("abcd").hexdigest());
  await assert.rejects(hashFile(join(work, "none")), { code: "ENOENT" });
  await assert.rejects(hashStream(42), TypeError);
  await assert.rejects(hashStream(Readable.from([]), 512), RangeError);
});
