#pragma once

#include <exception>

namespace Tokfen {

// The C++ runtime keeps each thread's exception state in thread-local
// storage that it allocates on first use, and a thread that cannot get it
// ends the process. Touching it while memory is plentiful keeps a later
// throw (std::bad_alloc above all) from needing an allocation.
inline void prepare_exception_state() {
    // Stored to a volatile: the runtime declares the query pure, and an
    // unused result would let the compiler drop the call.
    volatile int in_flight = std::uncaught_exceptions();
    (void)in_flight;
}

}  // namespace Tokfen
