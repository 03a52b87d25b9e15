#!/usr/bin/env bash
# Checks the binary interface of built libraries: usage abi_check.sh LIB...
#
# Each library must export exactly CryptHash and tavik_absorb_state (defined
# functions, global, default visibility), import nothing and need no other
# library, carry the SONAME libtavikNNN.so.1, contain no system call
# instruction, refer to no C++ runtime, stack guard or heap function, have no
# exception tables and no text relocations. Every violation is printed; the
# exit status is 1 if there was any.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 LIBRARY..." >&2
  exit 2
fi
for tool in nm readelf objdump; do
  if ! command -v "$tool" >/dev/null; then
    echo "abi_check: $tool not found (binutils)" >&2
    exit 2
  fi
done

failures=0
fail() {
  echo "FAIL $lib: $*"
  failures=$((failures + 1))
}

for lib in "$@"; do
  if ! readelf -h "$lib" 2>/dev/null | grep -q 'Type: *DYN'; then
    fail "not an ELF shared object"
    continue
  fi
  failures_before=$failures

  # Dynamic symbols as "name type bind vis ndx", without the null entry.
  dynsyms=$(readelf -W --dyn-syms "$lib" |
    awk '$1 ~ /^[0-9]+:$/ && $8 != "" { print $8, $4, $5, $6, $7 }')

  # Exactly the two exports, each a defined global default-visibility function.
  defined=$(awk '$5 != "UND" { print $1 }' <<<"$dynsyms" | sed 's/@.*//' | sort)
  if [ "$defined" != $'CryptHash\ntavik_absorb_state' ]; then
    fail "defined dynamic symbols are [$(echo $defined)], expected [CryptHash tavik_absorb_state]"
  fi
  for name in CryptHash tavik_absorb_state; do
    attrs=$(awk -v n="$name" '$1 == n && $5 != "UND" { print $2, $3, $4 }' <<<"$dynsyms")
    if [ -n "$attrs" ] && [ "$attrs" != "FUNC GLOBAL DEFAULT" ]; then
      fail "$name is [$attrs], expected [FUNC GLOBAL DEFAULT]"
    fi
  done

  # Nothing imported, nothing needed.
  undefined=$(nm -D --undefined-only "$lib" 2>/dev/null | awk '{ print $NF }')
  if [ -n "$undefined" ]; then
    fail "undefined dynamic symbols: $(echo $undefined)"
  fi
  dynamic=$(readelf -W -d "$lib")
  needed=$(grep '(NEEDED)' <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
  if [ -n "$needed" ]; then
    fail "DT_NEEDED entries: $(echo $needed)"
  fi

  # SONAME libtavik256.so.1 or libtavik128.so.1, matching the file name.
  soname=$(grep '(SONAME)' <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
  base=$(basename "$lib")
  if [[ "$base" =~ ^(libtavik(256|128)\.so) ]]; then
    want="${BASH_REMATCH[1]}.1"
  else
    want="libtavik256.so.1 or libtavik128.so.1"
  fi
  if [ "$soname" != "$want" ]; then
    fail "SONAME is [${soname}], expected [$want]"
  fi

  # No text relocations.
  if grep -Eq '\(TEXTREL\)|FLAGS.*TEXTREL' <<<"$dynamic"; then
    fail "has text relocations (TEXTREL)"
  fi

  # No system call instructions anywhere in the code.
  syscalls=$(objdump -d --no-show-raw-insn "$lib" |
    awk -F'\t' '$2 ~ /^(syscall|sysenter)( |$)|^int +\$0x80/ { print $1 $2 }')
  if [ -n "$syscalls" ]; then
    fail "system call instructions:"
    echo "$syscalls" | head -n 10 | sed 's/^/    /'
  fi

  # No C++ runtime, stack guard or heap: neither as a symbol (dynamic or, if
  # not stripped, static) nor as a relocation target.
  names=$( {
    nm -D -a "$lib" 2>/dev/null
    nm -a "$lib" 2>/dev/null
    readelf -W -r "$lib" 2>/dev/null | awk 'NF >= 5 { print $5 }'
  } | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
  forbidden=$(grep -E '^(__cxa_|__gxx_personality|__stack_chk_fail|_Unwind_|_Zn[wa]|_Zd[la])|^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign)$' <<<"$names")
  if [ -n "$forbidden" ]; then
    fail "refers to runtime or heap functions: $(echo $forbidden)"
  fi

  # No exception handling tables.
  if readelf -W -S "$lib" | grep -q '\.gcc_except_table'; then
    fail "has a .gcc_except_table section"
  fi

  if [ $failures -eq $failures_before ]; then
    echo "ok   $lib"
  fi
done

if [ $failures -ne 0 ]; then
  echo "abi_check: $failures problem(s)"
  exit 1
fi
exit 0
