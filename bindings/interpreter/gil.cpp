#include "bindings/interpreter/gil.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace Tokfen::bindings {

namespace {

// Threads between deciding to take the GIL back and having it. The exit
// handler waits for them, so that after it no thread starts to wait for
// the GIL: one waiting when the interpreter begins to finalize would be
// ended by it.
std::atomic<int> taking_gil{0};
std::atomic<bool> exiting{false};
std::thread::id exiting_thread;  // written before `exiting`, read after it

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

[[noreturn]] void wait_for_the_process_to_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void take_gil_back(PyThreadState* state) {
    taking_gil.fetch_add(1);
    // The thread that runs the exit goes on: it is the one finalizing.
    const bool stay_out = exiting.load() ? std::this_thread::get_id() != exiting_thread : interpreter_finalizing();
    if (stay_out) {
        taking_gil.fetch_sub(1);
        wait_for_the_process_to_end();
    }
    PyEval_RestoreThread(state);
    taking_gil.fetch_sub(1);
}

// Whether threads other than this one are still alive: at exit, after the
// other threads were joined, those are daemon threads. Their frames are
// never unwound, so the objects they hold are never freed.
bool daemon_threads_alive() {
    PyObject* threading = PyImport_GetModule(nanobind::str("threading").ptr());
    if (threading == nullptr) {
        PyErr_Clear();
        return false;
    }
    nanobind::object module = nanobind::steal(threading);
    return nanobind::cast<int>(module.attr("active_count")()) > 1;
}

void note_exit() {
    // nanobind would report the instances daemon threads still hold as
    // leaked: they are, by design of daemon threads, not by a fault.
    if (daemon_threads_alive()) nanobind::set_leak_warnings(false);
    exiting_thread = std::this_thread::get_id();
    exiting.store(true);
    // Let every thread already on its way to the GIL have it.
    Py_BEGIN_ALLOW_THREADS
    while (taking_gil.load() > 0) std::this_thread::yield();
    Py_END_ALLOW_THREADS
}

}  // namespace

void watch_interpreter_exit() {
    namespace nb = nanobind;
    nb::module_::import_("atexit").attr("register")(nb::cpp_function([] { note_exit(); }));
}

ReleasedGil::~ReleasedGil() { take_gil_back(state_); }

HeldGil::HeldGil() { take_gil_back(PyGILState_GetThisThreadState()); }

}  // namespace Tokfen::bindings
