#!/usr/bin/env node
// taviksum-js [-a 256|128] [--tag] [FILE]...: the line taviksum prints for
// each file ("HEX  NAME", or "TAVIK256 (NAME) = HEX" with --tag); standard
// input for "-" or when no file is given. A file that cannot be read is a
// one-line message on standard error and exit status 1; so is a usage
// error, followed by the pointer to --help, as in taviksum.
import { createReadStream, fstatSync } from "node:fs";
import { checksumLine } from "../src/line.js";
import { hashFile, hashStream } from "../src/node.js";
import { shrankError } from "../src/planned_read.js";

const USAGE = "usage: taviksum-js [-a 256|128] [--tag] [FILE]...";
const LONG = ["--algorithm", "--tag", "--help"];

// The long option arg names (--NAME or --NAME=VALUE, NAME spelt out or cut
// to a prefix, which is never of two of them), as taviksum takes them;
// throws for none.
function longOption(arg) {
  const name = arg.split("=")[0];
  const option = name.length > 2 ? LONG.find((o) => o.startsWith(name)) : undefined;
  if (option === undefined) throw new Error(`unrecognized option '${arg}'`);
  return option;
}

// The options and files of argv, with taviksum's spellings (-a 128, -a128,
// --algorithm=128, unambiguous prefixes of long options) and its messages;
// throws for a usage error.
function parse(argv) {
  const options = { algorithm: 256, tag: false, files: [] };
  const algorithm = (value) => {
    if (value !== "256" && value !== "128") throw new Error(`invalid algorithm '${value}' (choose 256 or 128)`);
    options.algorithm = Number(value);
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--") {
      options.files.push(...argv.slice(i + 1));
      break;
    }
    if (arg.startsWith("--")) {
      const option = longOption(arg);
      const value = arg.includes("=") ? arg.slice(arg.indexOf("=") + 1) : undefined;
      if (option === "--algorithm") {
        if (value !== undefined) algorithm(value);
        else if (i + 1 < argv.length) algorithm(argv[++i]);
        else throw new Error("option '--algorithm' requires an argument");
      } else if (value !== undefined) {
        throw new Error(`option '${option}' doesn't allow an argument`);
      } else if (option === "--tag") {
        options.tag = true;
      } else {
        process.stdout.write(`${USAGE}\n`);
        process.exit(0);
      }
    } else if (arg.startsWith("-a")) {
      if (arg.length > 2) algorithm(arg.slice(2));
      else if (i + 1 < argv.length) algorithm(argv[++i]);
      else throw new Error("option requires an argument -- 'a'");
    } else if (arg === "-h") {
      process.stdout.write(`${USAGE}\n`);
      process.exit(0);
    } else if (arg.startsWith("-") && arg !== "-") {
      throw new Error(`invalid option -- '${arg[1]}'`);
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
    process.stderr.write(`taviksum-js: ${error.message}\nTry 'taviksum-js --help' for more information.\n`);
    return 1;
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

// The C library's words for the system errors a file name meets most, the
// ones taviksum prints; Node's own carry the code and the path.
const SYSTEM_ERRORS = {
  ENOENT: "No such file or directory",
  EACCES: "Permission denied",
  EPERM: "Operation not permitted",
  EISDIR: "Is a directory",
  ENOTDIR: "Not a directory",
  ELOOP: "Too many levels of symbolic links",
  ENAMETOOLONG: "File name too long",
  EIO: "Input/output error",
  EBADF: "Bad file descriptor",
  ENOSPC: "No space left on device",
  EPIPE: "Broken pipe",
};

// The message of error on one line: a system error in taviksum's words
// where they are known, else its first line.
function oneLine(error) {
  if (typeof error?.syscall === "string" && SYSTEM_ERRORS[error.code]) return SYSTEM_ERRORS[error.code];
  return String(error?.message ?? error).split("\n")[0];
}

// A closed pipe or a full disk on standard output ends the run with a
// message, not an uncaught 'error' event.
process.stdout.on("error", (error) => {
  process.stderr.write(`taviksum-js: write error: ${oneLine(error)}\n`);
  process.exit(1);
});

try {
  process.exitCode = await main();
} catch (error) {
  process.stderr.write(`taviksum-js: ${oneLine(error)}\n`);
  process.exitCode = 1;
}
