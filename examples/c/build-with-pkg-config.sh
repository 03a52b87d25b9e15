#!/bin/sh
# Builds hash_file.c against libtavik256 found by pkg-config, without CMake.
#   PKG_CONFIG_PATH=/path/to/prefix/lib/pkgconfig ./build-with-pkg-config.sh [OUTPUT]
# A prefix outside the loader's search path also needs LD_LIBRARY_PATH (or
# an rpath) when the program runs.
set -eu
here=$(dirname "$0")
# shellcheck disable=SC2046  # the flags are meant to be split into words
${CC:-cc} -o "${1:-hash_file256}" "$here/hash_file.c" $(pkg-config --cflags --libs tavik256)
