#pragma once

// Releasing the GIL, and taking it back, safely at any moment of the
// interpreter's life.
//
// Once the interpreter has begun to exit, CPython 3.10 to 3.13 end any other
// thread that asks for the GIL with pthread_exit, which unwinds the C++
// stack and ends the process (std::terminate) as soon as it meets a frame
// that may not throw. A thread of a Tokfen call in flight at exit (a daemon
// thread) instead waits here, without the GIL, until the process ends, as
// CPython 3.14 itself does for every thread.

#include <nanobind/nanobind.h>

namespace Tokfen::bindings {

// Notes, from an `atexit` handler registered at import, when the interpreter
// begins to exit; called once with the GIL held.
void watch_interpreter_exit();

// The calling thread's GIL released for the lifetime of the object.
class ReleasedGil {
public:
    ReleasedGil() : state_(PyEval_SaveThread()) {}
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;
    ~ReleasedGil();

private:
    PyThreadState* state_;
};

// Within a ReleasedGil, the GIL taken back by the same thread for the
// lifetime of the object.
class HeldGil {
public:
    HeldGil();
    HeldGil(const HeldGil&) = delete;
    HeldGil& operator=(const HeldGil&) = delete;
    ~HeldGil() { PyEval_SaveThread(); }
};

}  // namespace Tokfen::bindings
