// node bench/page.js [MiB] [WORKERS...]: the page in headless Chromium on a
// generated file (256 MiB by default) with each worker count (1 and 4 by
// default), three runs each, alternating; prints the median time and rate.
// A benchmark, not a test: the figures depend on the machine and its load.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { serve } from "../web/serve.js";

const mib = Number(process.argv[2] ?? 256);
const counts = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1, 4];
const work = mkdtempSync(join(tmpdir(), "tavik-bench-"));
const path = join(work, "bench.bin");
const data = new Uint8Array(mib << 20);
for (let i = 0, x = 1; i < data.length; i++) {
  x = (x * 1103515245 + 12345) >>> 0;
  data[i] = x >>> 24;
}
writeFileSync(path, data);

const server = await serve();
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await browser.newPage();
await page.goto(`${server.url}web/index.html`);
let selected = false;
const times = Object.fromEntries(counts.map((c) => [c, []]));
for (let run = 0; run < 3; run++) {
  for (const count of counts) {
    await page.fill("#workers", String(count));
    await page.evaluate(() => (document.body.dataset.status = "idle"));
    if (selected) await page.click("#again");
    else await page.setInputFiles("#file", path);
    selected = true;
    await page.waitForSelector("body[data-status=done]", { state: "attached", timeout: 600000 });
    times[count].push(Number(await page.evaluate(() => document.body.dataset.seconds)));
  }
}
const median = (a) => [...a].sort((x, y) => x - y)[1];
console.log(`${mib} MiB, ${cpus().length} logical processors (${cpus()[0].model})`);
for (const count of counts) {
  const t = median(times[count]);
  console.log(`${count} worker(s): ${t.toFixed(2)} s, ${(mib / t).toFixed(1)} MiB/s  (runs: ${times[count].map((x) => x.toFixed(2)).join(", ")})`);
}
if (counts.length > 1) console.log(`speed-up ${counts.at(-1)} vs ${counts[0]}: ${(median(times[counts[0]]) / median(times[counts.at(-1)])).toFixed(2)}x`);
await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });
