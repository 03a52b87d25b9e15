// The Python type tavik.Assembler over tavik::basic_assembler.
#ifndef TAVIK_PYTHON_ASSEMBLER_TYPE_HPP
#define TAVIK_PYTHON_ASSEMBLER_TYPE_HPP

#include <pybind11/pybind11.h>

namespace tavik_python {

// Adds the class Assembler to the module m (it then reports its module as
// "tavik").
void define_assembler_type(pybind11::module_& m);

}  // namespace tavik_python

#endif
