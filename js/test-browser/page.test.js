// The page in headless Chromium: generated files hashed with 1 and 4
// workers must show the native libraries' digest in taviksum's line; an
// empty selection and an unreadable file show a message. Screenshots go to
// TAVIK_BROWSER_ARTEFACTS (build/js-browser by default).
//
// Needs Chromium (CHROMIUM, /usr/bin/chromium by default; nothing is
// downloaded), playwright-core from the lockfile (npm ci) and the native
// digests (TAVIK_NATIVE_DIGESTS, or the default build's file).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";
import { messageBytes, nativeDigests, repoRoot } from "../test/support.js";
import { serve } from "../web/serve.js";

const artefacts = process.env.TAVIK_BROWSER_ARTEFACTS ?? join(repoRoot, "build", "js-browser");
const work = mkdtempSync(join(tmpdir(), "tavik-page-"));
let server;
let browser;
let page;

before(async () => {
  mkdirSync(artefacts, { recursive: true });
  server = await serve();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox"],
  });
  page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(`${server.url}web/index.html`);
  await page.waitForFunction(() => document.querySelector("#workers").value !== "");
  assert.deepEqual(errors, []);
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// Waits for the run started by start() to end; returns the status, the
// line and the message shown.
async function outcome(start) {
  await page.evaluate(() => {
    document.body.dataset.status = "idle";
  });
  await start();
  await page.waitForSelector("body:is([data-status=done], [data-status=error])", { state: "attached", timeout: 120000 });
  return page.evaluate(() => ({
    status: document.body.dataset.status,
    line: document.querySelector("#line").textContent,
    message: document.querySelector("#message").textContent,
    rate: document.querySelector("#rate").textContent,
  }));
}

test("generated files with 1 and 4 workers show the native digest", async () => {
  const native = nativeDigests();
  assert.ok(native, "the native digests: run the default workflow first, or set TAVIK_NATIVE_DIGESTS");
  await page.screenshot({ path: join(artefacts, "page-before.png") });
  for (const bits of [256, 128]) {
    await page.selectOption("#variant", String(bits));
    // tavik128 on the two larger files only: the variant choice reaches the workers.
    const files = native[`tavik${bits}.files`].filter((f) => bits === 256 || f.bits > 8);
    for (const f of files) {
      const name = `file-${f.bits / 8}.bin`;
      const path = join(work, name);
      writeFileSync(path, messageBytes(f.seed, f.bits));
      for (const workers of [1, 4]) {
        await page.fill("#workers", String(workers));
        const first = workers === 1;
        const result = await outcome(() => (first ? page.setInputFiles("#file", path) : page.click("#again")));
        assert.equal(result.status, "done", result.message);
        assert.equal(result.line, `${f.digest}  ${name}`, `tavik${bits}, ${f.bits / 8} bytes, ${workers} workers`);
        assert.match(result.rate, new RegExp(`with ${workers} worker`));
      }
      if (f.bits === 8 * (64 << 20)) await page.screenshot({ path: join(artefacts, `page-after-${bits}.png`) });
    }
  }
  assert.equal(await page.locator("#progress").evaluate((p) => p.value), 1);
});

test("an empty selection, an empty drop and an unreadable file show a message", async () => {
  let result = await outcome(() => page.setInputFiles("#file", []));
  assert.equal(result.status, "error");
  assert.match(result.message, /No file selected/);

  result = await outcome(async () => {
    const dataTransfer = await page.evaluateHandle(() => new DataTransfer());
    await page.dispatchEvent("#drop", "drop", { dataTransfer });
  });
  assert.equal(result.status, "error");
  assert.match(result.message, /Nothing to hash/);

  // A file deleted after it was chosen.
  const path = join(work, "gone.bin");
  writeFileSync(path, new Uint8Array(3 << 20));
  result = await outcome(() => page.setInputFiles("#file", path));
  assert.equal(result.status, "done");
  rmSync(path);
  result = await outcome(() => page.click("#again"));
  assert.equal(result.status, "error");
  assert.match(result.message, /Cannot hash gone\.bin: it could not be read/);
  await page.screenshot({ path: join(artefacts, "page-error.png") });
});
