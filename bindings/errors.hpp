#pragma once

// How the core's own exceptions reach Python. The standard ones need
// nothing here: nanobind already turns std::runtime_error into RuntimeError,
// std::invalid_argument into ValueError, std::bad_alloc into MemoryError, ...

namespace Tokfen::bindings {

// Registers the translations with nanobind; called once, at import.
void register_error_translations();

}  // namespace Tokfen::bindings
