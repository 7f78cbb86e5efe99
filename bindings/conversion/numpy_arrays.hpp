#pragma once

// Results handed to NumPy. NumPy is imported only by the calls that make
// them, so the module works, and imports quickly, without it.

#include <cstdint>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include "tokenizer/types.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

using IdArray = nb::ndarray<nb::numpy, std::uint32_t, nb::ndim<1>>;
using Int64Array = nb::ndarray<nb::numpy, std::int64_t, nb::ndim<1>>;

// ImportError naming `call` and saying how to install NumPy, when NumPy
// cannot be imported; any other failure of the import as it is.
void require_numpy(const char* call);

// The ids as a one-dimensional uint32 array that takes them over: the
// array's memory is the vector's, freed with the array.
IdArray to_id_array(std::vector<TokenId>&& ids);

// The values as a one-dimensional int64 array that takes them over.
Int64Array to_int64_array(std::vector<std::int64_t>&& values);

}  // namespace Tokfen::bindings
