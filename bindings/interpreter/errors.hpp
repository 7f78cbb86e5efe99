#pragma once

// How the core's failures reach Python: a Tokfen::Error by its kind (see
// errors.cpp for the table), OutOfMemory as MemoryError with its message
// (nanobind's translation of std::bad_alloc), Cancelled as the exception the
// interrupting signal handler set (without_gil).

namespace Tokfen::bindings {

// Registers the translation with nanobind; called once, at import.
void register_error_translations();

}  // namespace Tokfen::bindings
