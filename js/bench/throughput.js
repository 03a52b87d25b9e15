// node bench/throughput.js [--native PATH/TO/tavik_bench] [--rounds N]
//
// Throughput of tavik256 and tavik128 in Node at 1 MiB (one update of a
// 1 MiB buffer and the digest), and the cost of a 64-byte digest. With
// --native, the same machine's native figure at 1 MiB from tavik_bench
// (tavikNNN/1M) of a build whose only block loop is the portable one
// (-DTAVIK_NO_BMI2=ON -DTAVIK_NO_IFMA=ON), run in alternation with the
// WebAssembly rounds. Both rates are per CPU second of the process (Google
// Benchmark's default), so a loaded machine shifts them alike; medians of
// the rounds. A benchmark, not a test.
import { execFileSync } from "node:child_process";
import { init, tavik128, tavik256 } from "../src/index.js";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const native = option("--native", null);
const rounds = Number(option("--rounds", 5));

await init();
const MiB = 1 << 20;
const data = new Uint8Array(MiB);
for (let i = 0, x = 1; i < data.length; i++) {
  x = (x * 1103515245 + 12345) >>> 0;
  data[i] = x >>> 24;
}
const small = data.subarray(0, 64);

function cpuSeconds(fn, calls) {
  const start = process.cpuUsage();
  for (let i = 0; i < calls; i++) fn();
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1e6;
}

// MiB per CPU second at 1 MiB, over enough calls for about half a second.
function wasmRate(variant) {
  variant(data).digest();
  let calls = 4;
  let t = cpuSeconds(() => variant(data).digest(), calls);
  calls = Math.max(4, Math.ceil((calls * 0.5) / t));
  t = cpuSeconds(() => variant(data).digest(), calls);
  return calls / t;
}

function smallMicros(variant) {
  const calls = 20000;
  return (cpuSeconds(() => variant(small).digest(), calls) / calls) * 1e6;
}

function nativeRates() {
  const out = execFileSync(
    native,
    ["--benchmark_filter=^tavik(256|128)/1M$", "--benchmark_format=json", "--benchmark_min_time=0.5"],
    { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] },
  );
  const rates = {};
  for (const b of JSON.parse(out).benchmarks) rates[b.name.split("/")[0]] = b.bytes_per_second / MiB;
  return rates;
}

const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const results = { tavik256: [], tavik128: [], native256: [], native128: [] };
for (let r = 0; r < rounds; r++) {
  results.tavik256.push(wasmRate(tavik256));
  results.tavik128.push(wasmRate(tavik128));
  if (native) {
    const n = nativeRates();
    results.native256.push(n.tavik256);
    results.native128.push(n.tavik128);
  }
}
for (const bits of [256, 128]) {
  const w = median(results[`tavik${bits}`]);
  const variant = bits === 256 ? tavik256 : tavik128;
  let line = `tavik${bits}: ${w.toFixed(1)} MiB/s at 1 MiB, ${smallMicros(variant).toFixed(1)} us per 64-byte digest`;
  if (native) {
    const n = median(results[`native${bits}`]);
    line += `; native portable ${n.toFixed(1)} MiB/s, ratio ${(w / n).toFixed(2)}`;
  }
  console.log(line);
}
