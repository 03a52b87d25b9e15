// The Python type tavik.State over state_object.
#ifndef TAVIK_PYTHON_STATE_TYPE_HPP
#define TAVIK_PYTHON_STATE_TYPE_HPP

#include <pybind11/pybind11.h>

namespace tavik_python {

// Adds the class State to the module m (it then reports its module as
// "tavik").
void define_state_type(pybind11::module_& m);

}  // namespace tavik_python

#endif
