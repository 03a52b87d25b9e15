// The line taviksum prints for one file: "HEX  NAME", or with tag
// "TAVIK256 (NAME) = HEX". A name holding a newline, carriage return or
// backslash is written with \n, \r and \\, and its line starts with a
// backslash. The line ends with a newline.
export function checksumLine(hex, name, bits = 256, tag = false) {
  const escaped = /[\n\r\\]/.test(name);
  if (escaped) name = name.replace(/\\/g, "\\\\").replace(/\n/g, "\\n").replace(/\r/g, "\\r");
  const line = tag ? `TAVIK${bits} (${name}) = ${hex}\n` : `${hex}  ${name}\n`;
  return escaped ? `\\${line}` : line;
}
