// `_velorin::convert`: options, input, conversion and the mapping of its
// outcome to a Python object.
#pragma once

#include "python/args.hpp"

namespace velorin::python {

// Returns a new `str` or `bytes`, or null with a Python exception set.
PyObject* run_convert(ConvertArgs&& args);

}  // namespace velorin::python
