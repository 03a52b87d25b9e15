// The page: a file cut into slices, the slices hashed by a pool of workers
// (worker.js), their raw states joined in order, and the digest shown as
// taviksum's line.
import { checksumLine, init, tavik128, tavik256, toHex } from "../src/index.js";

const MiB = 1 << 20;
const $ = (id) => document.getElementById(id);
const ui = {
  drop: $("drop"),
  file: $("file"),
  variant: $("variant"),
  workers: $("workers"),
  again: $("again"),
  progress: $("progress"),
  rate: $("rate"),
  message: $("message"),
  line: $("line"),
};
ui.workers.value = String(navigator.hardwareConcurrency || 4);

let pool = [];
let current = null;
const ready = init();

function setStatus(status, message = "") {
  document.body.dataset.status = status;
  ui.message.textContent = message;
}

// Slices of at least 1 MiB and at most 64 MiB, about four per worker, so
// that the pool stays busy to the end.
function slicesOf(size, workers) {
  const target = Math.ceil(size / (4 * workers) / MiB) * MiB;
  const slice = Math.min(64 * MiB, Math.max(MiB, target));
  const slices = [];
  for (let start = 0; start < size; start += slice) slices.push([start, Math.min(size, start + slice)]);
  return slices;
}

// The first count workers of the pool, which grows as needed and keeps its
// workers (and their compiled modules) between runs. A run still going is
// stopped: its workers are replaced.
let running = false;
function stopPool() {
  for (const w of pool) w.terminate();
  pool = [];
}
function workersFor(count) {
  if (running) stopPool();
  while (pool.length < count) {
    pool.push(new Worker(new URL("./worker.js", import.meta.url), { type: "module" }));
  }
  return pool.slice(0, count);
}

function formatBytes(n) {
  return n >= MiB ? `${(n / MiB).toFixed(1)} MiB` : `${n} byte${n === 1 ? "" : "s"}`;
}

// The raw states of the slices, in order, hashed by the pool.
function hashSlices(workers, file, slices, bits, onProgress) {
  return new Promise((resolve, reject) => {
    const states = new Array(slices.length);
    if (slices.length === 0) return resolve(states);
    let next = 0;
    let finished = 0;
    const give = (worker) => {
      if (next >= slices.length) return;
      const id = next++;
      const [start, end] = slices[id];
      worker.postMessage({ id, file, start, end, variant: bits });
    };
    for (const worker of workers) {
      worker.onmessage = ({ data }) => {
        if (data.error) return reject(new Error(data.error));
        if (data.progress) return onProgress(data.progress);
        states[data.id] = data.state;
        if (++finished === slices.length) resolve(states);
        else give(worker);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        reject(new Error(event.message || "a worker failed"));
      };
      give(worker);
    }
  });
}

async function hash(file) {
  const bits = Number(ui.variant.value);
  const variant = bits === 128 ? tavik128 : tavik256;
  const workers = Number(ui.workers.value);
  if (!Number.isInteger(workers) || workers < 1 || workers > 256) {
    setStatus("error", "Workers must be a whole number from 1 to 256.");
    return;
  }
  current = file;
  ui.again.disabled = false;
  ui.line.textContent = "";
  ui.progress.value = 0;
  ui.rate.textContent = "";
  setStatus("hashing");
  const team = workersFor(workers);
  running = true;
  const started = performance.now();
  let done = 0;
  let shown = false;
  let finished = false;
  const show = () => {
    shown = false;
    if (finished) return;
    const seconds = (performance.now() - started) / 1000;
    ui.progress.value = file.size ? done / file.size : 1;
    ui.rate.textContent = `${formatBytes(done)} of ${formatBytes(file.size)}, ${(done / MiB / Math.max(seconds, 1e-3)).toFixed(1)} MiB/s`;
  };
  try {
    await ready;
    const slices = slicesOf(file.size, workers);
    const states = await hashSlices(team, file, slices, bits, (n) => {
      done += n;
      if (!shown) {
        shown = true;
        requestAnimationFrame(show);
      }
    });
    let state = variant().state();
    for (const s of states) state = variant.combine(state, s);
    const hex = toHex(variant.digestOfState(state));
    const seconds = (performance.now() - started) / 1000;
    finished = true;
    ui.progress.value = 1;
    ui.rate.textContent =
      `${formatBytes(file.size)} with ${workers} worker${workers === 1 ? "" : "s"} in ${seconds.toFixed(2)} s` +
      (file.size ? `: ${(file.size / MiB / Math.max(seconds, 1e-3)).toFixed(1)} MiB/s` : "");
    ui.line.textContent = checksumLine(hex, file.name, bits).trimEnd();
    document.body.dataset.seconds = String(seconds);
    running = false;
    setStatus("done");
  } catch (error) {
    finished = true;
    // Other workers may still be on this run's slices: replace them all.
    stopPool();
    running = false;
    const why = /NotReadable|NotFound|Security/.test(error.message)
      ? "it could not be read (it may have been moved, deleted or changed since it was chosen, or it is a folder)"
      : error.message;
    setStatus("error", `Cannot hash ${file.name}: ${why}.`);
  }
}

function choose(files, how) {
  if (!files || files.length === 0) {
    setStatus("error", how === "drop" ? "Nothing to hash: drop a file, not text or a link." : "No file selected: choose or drop a file.");
    return;
  }
  if (files.length > 1) {
    setStatus("error", `${files.length} files were given: choose one file at a time.`);
    return;
  }
  hash(files[0]);
}

// Workers start (and compile their modules) before the first file comes.
workersFor(Number(ui.workers.value));

ui.file.addEventListener("change", () => choose(ui.file.files, "pick"));
ui.again.addEventListener("click", () => current && hash(current));
ui.drop.addEventListener("dragover", (event) => {
  event.preventDefault();
  ui.drop.classList.add("over");
});
ui.drop.addEventListener("dragleave", () => ui.drop.classList.remove("over"));
ui.drop.addEventListener("drop", (event) => {
  event.preventDefault();
  ui.drop.classList.remove("over");
  choose(event.dataTransfer?.files, "drop");
});
// Dropping outside the box must not open the file in place of the page.
window.addEventListener("dragover", (event) => event.preventDefault());
window.addEventListener("drop", (event) => event.preventDefault());
