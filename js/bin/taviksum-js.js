#!/usr/bin/env node
// taviksum-js [-a 256|128] [--tag] [FILE]...: the line taviksum prints for
// each file ("HEX  NAME", or "TAVIK256 (NAME) = HEX" with --tag); standard
// input for "-" or when no file is given.
import { checksumLine } from "../src/line.js";
import { hashFile, hashStream } from "../src/node.js";

const USAGE = "usage: taviksum-js [-a 256|128] [--tag] [FILE]...";

function parse(argv) {
  const options = { algorithm: 256, tag: false, files: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "-a" || arg === "--algorithm") {
      const value = argv[++i];
      if (value !== "256" && value !== "128") throw new Error(`-a takes 256 or 128, not ${value}`);
      options.algorithm = Number(value);
    } else if (arg === "--tag") {
      options.tag = true;
    } else if (arg === "-h" || arg === "--help") {
      process.stdout.write(`${USAGE}\n`);
      process.exit(0);
    } else if (arg === "--") {
      options.files.push(...argv.slice(i + 1));
      break;
    } else if (arg.startsWith("-") && arg !== "-") {
      throw new Error(`unknown option ${arg}`);
    } else {
      options.files.push(arg);
    }
  }
  if (options.files.length === 0) options.files.push("-");
  return options;
}

async function main() {
  let options;
  try {
    options = parse(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`taviksum-js: ${error.message}\n${USAGE}\n`);
    return 2;
  }
  let status = 0;
  for (const file of options.files) {
    try {
      const h =
        file === "-"
          ? await hashStream(process.stdin, options.algorithm)
          : await hashFile(file, options.algorithm);
      process.stdout.write(checksumLine(h.hexdigest(), file, options.algorithm, options.tag));
    } catch (error) {
      process.stderr.write(`taviksum-js: ${file}: ${error.message}\n`);
      status = 1;
    }
  }
  return status;
}

process.exitCode = await main();
