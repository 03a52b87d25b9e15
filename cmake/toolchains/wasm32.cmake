# WebAssembly modules of both variants with clang and lld: the freestanding
# core and its glue (src/wasm/), no C library and no runtime, linked with
# compiler-rt's wasm32 builtins for the 128-bit multiply. Debian packages:
# clang, lld, libclang-rt-14-dev-wasm32.
#
#   cmake --workflow --preset wasm
#
# assembles the npm package in build/wasm/js: js/'s files, and in its dist/
# tavik256.wasm and tavik128.wasm and the JavaScript modules that embed them.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(TAVIK_WASM ON)

if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER clang)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER clang++)
endif()
set(CMAKE_C_COMPILER_TARGET wasm32)
set(CMAKE_CXX_COMPILER_TARGET wasm32)
# The compiler checks cannot link a program without a C library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

