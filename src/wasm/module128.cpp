// The WebAssembly module of tavik128.
#include "variants/variant128.h"
#include "wasm/module.h"

TAVIK_DEFINE_WASM_MODULE(::tavik::variant128)
