// The WebAssembly module of tavik256.
#include "variants/variant256.h"
#include "wasm/module.h"

TAVIK_DEFINE_WASM_MODULE(::tavik::variant256)
