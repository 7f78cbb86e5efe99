#include "cli/interrupt.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Tokfen::cli {

namespace {

struct StopSignal {
    int number;
    const char* name;
};
constexpr StopSignal stop_signals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"},
};

volatile std::sig_atomic_t received_signal = 0;
// The handler writes a byte here, so that a wait in poll() ends whichever
// thread the signal was delivered to.
int wake_pipe[2] = {-1, -1};

extern "C" void remember_signal(int signal_number) {
    const int saved_errno = errno;
    if (received_signal == 0) received_signal = signal_number;
    if (wake_pipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

void install_handlers() {
    if (::pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // a full pipe never blocks the handler
        }
    } else {
        wake_pipe[0] = wake_pipe[1] = -1;  // signals are still seen at checkpoints
    }
    struct sigaction action {};
    action.sa_handler = remember_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read or write that waits returns EINTR, and the
    // command stops instead of waiting on.
    action.sa_flags = 0;
    for (const StopSignal& stop : stop_signals) {
        struct sigaction inherited {};
        if (::sigaction(stop.number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        ::sigaction(stop.number, &action, nullptr);
    }
}

}  // namespace

Cancellation& interrupt_cancellation() {
    static Cancellation cancel = [] {
        install_handlers();
        return Cancellation([] { return received_signal != 0; }, std::chrono::milliseconds(20));
    }();
    return cancel;
}

void stop_if_signalled() {
    if (received_signal == 0) return;
    interrupt_cancellation().request_stop();  // threads still working stop at their next checkpoint
    throw Cancelled();
}

void wait_for(int fd, short events) {
    for (;;) {
        stop_if_signalled();
        pollfd watched[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
        const int ready = ::poll(watched, wake_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        stop_if_signalled();
        return;  // ready, or poll failed: the read or write that follows reports the error
    }
}

int interrupted_exit_status() { return 128 + (received_signal != 0 ? received_signal : SIGINT); }

const char* interrupting_signal_name() {
    for (const StopSignal& stop : stop_signals) {
        if (stop.number == received_signal) return stop.name;
    }
    return "SIGINT";
}

}  // namespace Tokfen::cli
