#!/usr/bin/env bash
# Checks the binary interface of libtavik.so:
#   export_check.sh LIBRARY HEADER
#
# The library must export exactly the functions HEADER (tavik/stream.h)
# declares, each a defined global default-visibility function; those must
# include the fixed set below, and every tavik256_ name must have its
# tavik128_ twin. The SONAME is libtavik.so.1 and there are no text
# relocations. Every violation is printed; the exit status is 1 if there
# was any.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 LIBRARY HEADER" >&2
  exit 2
fi
lib=$1
header=$2
failures=0
fail() {
  echo "FAIL $lib: $*"
  failures=$((failures + 1))
}

# The names other programs call; they may not change.
fixed="hasher_init hasher_update hasher_update_bits hasher_finalize hasher_state
state_concat state_inverse state_repeat state_to_digest state_from_digest"

declared=$(grep -oE '\btavik(256|128)?_[a-z_]+\(' "$header" | tr -d '(' | sort -u)
dynsyms=$(readelf -W --dyn-syms "$lib" |
  awk '$1 ~ /^[0-9]+:$/ && $8 != "" { print $8, $4, $5, $6, $7 }')
defined=$(awk '$5 != "UND" { print $1 }' <<<"$dynsyms" | sed 's/@.*//' | sort -u)

if [ "$defined" != "$declared" ]; then
  fail "exports differ from the header's declarations:"
  diff <(echo "$declared") <(echo "$defined") | sed -n 's/^[<>]/    &/p'
fi
for name in $defined; do
  attrs=$(awk -v n="$name" '$1 == n && $5 != "UND" { print $2, $3, $4 }' <<<"$dynsyms")
  if [ "$attrs" != "FUNC GLOBAL DEFAULT" ]; then
    fail "$name is [$attrs], expected [FUNC GLOBAL DEFAULT]"
  fi
done
for bits in 256 128; do
  for name in $fixed; do
    if ! grep -qx "tavik${bits}_$name" <<<"$defined"; then
      fail "tavik${bits}_$name is not exported"
    fi
  done
done
if [ "$(grep '^tavik256_' <<<"$defined" | sed 's/^tavik256_//')" != \
     "$(grep '^tavik128_' <<<"$defined" | sed 's/^tavik128_//')" ]; then
  fail "the tavik256_ and tavik128_ exports are not the same names"
fi

dynamic=$(readelf -W -d "$lib")
soname=$(grep '(SONAME)' <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
if [ "$soname" != "libtavik.so.1" ]; then
  fail "SONAME is [$soname], expected [libtavik.so.1]"
fi
if grep -Eq '\(TEXTREL\)|FLAGS.*TEXTREL' <<<"$dynamic"; then
  fail "has text relocations (TEXTREL)"
fi

if [ $failures -ne 0 ]; then
  echo "export_check: $failures problem(s)"
  exit 1
fi
echo "ok   $lib: $(wc -w <<<"$defined") exports"
exit 0
