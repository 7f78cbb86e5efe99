#include "cli/interrupt.hpp"

#include <chrono>
#include <csignal>

namespace Tokfen::cli {

Cancellation& interrupt_cancellation() {
    static Cancellation cancel = [] {
        platform::install_stop_signals();
        return Cancellation([] { return platform::received_stop_signal() != 0; }, std::chrono::milliseconds(20));
    }();
    return cancel;
}

void stop_if_signalled() {
    if (platform::received_stop_signal() == 0) return;
    interrupt_cancellation().request_stop();  // threads still working stop at their next checkpoint
    throw Cancelled();
}

void wait_for(const platform::File& file, platform::Direction direction) {
    stop_if_signalled();
    platform::wait_until_ready(file, direction);
    stop_if_signalled();
}

// A stop that came some other way than by a signal is reported as Ctrl-C's.
int interrupted_exit_status() {
    const int received = platform::received_stop_signal();
    return 128 + (received != 0 ? received : SIGINT);
}

const char* interrupting_signal_name() {
    const char* name = platform::stop_signal_name(platform::received_stop_signal());
    return name != nullptr ? name : "SIGINT";
}

}  // namespace Tokfen::cli
