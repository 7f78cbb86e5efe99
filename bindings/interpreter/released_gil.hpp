#pragma once

#include <memory>
#include <utility>

#include <nanobind/nanobind.h>

#include "bindings/interpreter/gil.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/concurrency/exception_state.hpp"
#include "tokenizer/concurrency/shared_tokenizer.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

// Runs `work(cancel)` with the GIL released, so other Python threads run
// meanwhile. Every 50 ms at the core's checkpoints, the calling thread takes
// the GIL back for a moment to let the interpreter handle its signals: when a
// handler raises (Ctrl-C: KeyboardInterrupt), the work is cancelled and that
// exception is raised here, with nothing changed.
template <typename Work>
decltype(auto) without_gil(Work&& work) {
    prepare_exception_state();
    Cancellation cancel([] {
        HeldGil gil;
        return PyErr_CheckSignals() != 0;  // the handler's exception stays set
    });
    try {
        ReleasedGil released;
        return std::forward<Work>(work)(cancel);
    } catch (const Cancelled&) {
        throw nb::python_error();
    }
}

// The rules to read from. The pointer's lock is held only for a moment by
// anyone, but it is still never waited for with the GIL held.
inline std::shared_ptr<const BytePairEncoder> snapshot_of(const SharedTokenizer& self) {
    ReleasedGil released;
    return self.snapshot();
}

}  // namespace Tokfen::bindings
