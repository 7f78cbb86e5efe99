#include "cli/interrupt.hpp"

#include <atomic>
#include <chrono>
#include <csignal>

namespace Tokfen::cli {

namespace {

volatile std::sig_atomic_t received_signal = 0;

extern "C" void remember_signal(int signal_number) { received_signal = signal_number; }

}  // namespace

Cancellation& interrupt_cancellation() {
    static Cancellation cancel = [] {
        std::signal(SIGINT, remember_signal);
        std::signal(SIGTERM, remember_signal);
        return Cancellation([] { return received_signal != 0; }, std::chrono::milliseconds(20));
    }();
    return cancel;
}

int interrupted_exit_status() { return 128 + (received_signal != 0 ? received_signal : SIGINT); }

}  // namespace Tokfen::cli
