#!/usr/bin/env node
// taviksum-js [-a 256|128] [--tag] [FILE]...: the line taviksum prints for
// each file ("HEX  NAME", or "TAVIK256 (NAME) = HEX" with --tag); standard
// input for "-" or when no file is given. A file that cannot be read is a
// one-line message on standard error and exit status 1; a usage error,
// status 2.
import { createReadStream, fstatSync } from "node:fs";
import { checksumLine } from "../src/line.js";
import { hashFile, hashStream } from "../src/node.js";
import { shrankError } from "../src/planned_read.js";

const USAGE = "usage: taviksum-js [-a 256|128] [--tag] [FILE]...";

function parse(argv) {
  const options = { algorithm: 256, tag: false, files: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "-a" || arg === "--algorithm") {
      const value = argv[++i];
      if (value !== "256" && value !== "128") {
        throw new Error(value === undefined ? `${arg} takes 256 or 128` : `${arg} takes 256 or 128, not ${value}`);
      }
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

// Standard input as a stream that reads every byte or fails. For a
// descriptor it cannot classify (a folder, a block device) Node gives a
// stream that ends at once, which would hash as the empty message; those,
// and regular files, are read through the descriptor itself.
function standardInput(st) {
  if (st.isFIFO() || st.isSocket() || st.isCharacterDevice()) return process.stdin;
  return createReadStream("", { fd: 0, autoClose: false, highWaterMark: 1 << 20 });
}

// The hasher of standard input. A regular file is read from its position
// to its end (Node tells no descriptor's position, so no size is planned);
// one that is shorter at the end than at the start shrank while it was
// read, and is an error.
async function hashStandardInput(algorithm) {
  const before = fstatSync(0);
  const h = await hashStream(standardInput(before), algorithm);
  if (before.isFile() && fstatSync(0).size < before.size) throw shrankError();
  return h;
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
          ? await hashStandardInput(options.algorithm)
          : await hashFile(file, options.algorithm);
      process.stdout.write(checksumLine(h.hexdigest(), file, options.algorithm, options.tag));
    } catch (error) {
      process.stderr.write(`taviksum-js: ${file}: ${oneLine(error)}\n`);
      status = 1;
    }
  }
  return status;
}

// The message of error on one line: Node's system errors carry their path
// already, others may span lines.
function oneLine(error) {
  return String(error?.message ?? error).split("\n")[0];
}

// A closed pipe or a full disk on standard output ends the run with a
// message, not an uncaught 'error' event.
process.stdout.on("error", (error) => {
  process.stderr.write(`taviksum-js: standard output: ${oneLine(error)}\n`);
  process.exit(1);
});

try {
  process.exitCode = await main();
} catch (error) {
  process.stderr.write(`taviksum-js: ${oneLine(error)}\n`);
  process.exitCode = 1;
}
