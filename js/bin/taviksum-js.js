#!/usr/bin/env node
// taviksum-js [-a 256|128] [--tag] [FILE]...: the line taviksum prints for
// each file ("HEX  NAME", or "TAVIK256 (NAME) = HEX" with --tag); standard
// input for "-" or when no file is given. A file that cannot be read is a
// one-line message on standard error and exit status 1; so is a usage
// error, followed by the pointer to --help, as in taviksum.
import { createReadStream, fstatSync, readFileSync } from "node:fs";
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

// The options of argv, and the indices in argv of the files, with
// taviksum's spellings (-a 128, -a128, --algorithm=128, unambiguous
// prefixes of long options) and its messages; throws for a usage error.
function parse(argv) {
  const options = { algorithm: 256, tag: false, files: [] };
  const algorithm = (value) => {
    if (value !== "256" && value !== "128") throw new Error(`invalid algorithm '${value}' (choose 256 or 128)`);
    options.algorithm = Number(value);
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--") {
      for (let j = i + 1; j < argv.length; j++) options.files.push(j);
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
      options.files.push(i);
    }
  }
  return options;
}

// The bytes of each argument as it was given, where the system tells them
// (/proc/self/cmdline): Node decodes arguments as UTF-8, so a name that is
// not UTF-8 reaches process.argv with U+FFFD in its place, which names
// another file or none. Elsewhere, each argument's UTF-8.
function argumentBytes(args) {
  try {
    const cmdline = readFileSync("/proc/self/cmdline");
    const entries = [];
    for (let at = 0; at < cmdline.length; ) {
      const end = cmdline.indexOf(0, at);
      const stop = end < 0 ? cmdline.length : end;
      entries.push(cmdline.subarray(at, stop));
      at = stop + 1;
    }
    const raw = entries.slice(entries.length - args.length);
    if (raw.length === args.length && raw.every((bytes, i) => bytes.toString("utf8") === args[i])) return raw;
  } catch {
    // No /proc: the decoded arguments are all there is.
  }
  return args.map((arg) => Buffer.from(arg));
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
  const args = process.argv.slice(2);
  let options;
  try {
    options = parse(args);
  } catch (error) {
    process.stderr.write(`taviksum-js: ${error.message}\nTry 'taviksum-js --help' for more information.\n`);
    return 1;
  }
  const bytes = argumentBytes(args);
  // Each name as its bytes; lines and messages are written as bytes, through
  // latin1 strings, one character a byte.
  const names = options.files.length ? options.files.map((i) => bytes[i]) : [Buffer.from("-")];
  let status = 0;
  for (const name of names) {
    const shown = name.toString("latin1");
    try {
      const h =
        shown === "-" ? await hashStandardInput(options.algorithm) : await hashFile(name, options.algorithm);
      process.stdout.write(Buffer.from(checksumLine(h.hexdigest(), shown, options.algorithm, options.tag), "latin1"));
    } catch (error) {
      process.stderr.write(Buffer.from(`taviksum-js: ${shown}: `, "latin1"));
      process.stderr.write(`${oneLine(error)}\n`);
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
