#include "tokenizer/platform/stop_signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Tokfen::platform {

namespace {

struct StopSignal {
    int number;
    const char* name;
};
constexpr StopSignal stop_signals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"},
};

// Read by other threads while the handler may write it: an atomic, which a
// handler may touch only if it takes no lock.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The handler writes a byte here, so that a wait in poll() ends whichever
// thread the signal was delivered to.
int wake_pipe[2] = {-1, -1};

extern "C" void remember_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    received_signal.compare_exchange_strong(none, signal_number);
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
    // program stops instead of waiting on.
    action.sa_flags = 0;
    for (const StopSignal& stop : stop_signals) {
        struct sigaction inherited {};
        if (::sigaction(stop.number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        ::sigaction(stop.number, &action, nullptr);
    }
}

}  // namespace

void install_stop_signals() {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
}

int received_stop_signal() { return received_signal.load(); }

const char* stop_signal_name(int number) {
    for (const StopSignal& stop : stop_signals) {
        if (stop.number == number) return stop.name;
    }
    return nullptr;
}

void wait_until_ready(const File& file, Direction direction) {
    const short events = direction == Direction::reading ? POLLIN : POLLOUT;
    for (;;) {
        if (received_stop_signal() != 0) return;
        pollfd watched[2] = {{static_cast<int>(file.native_handle()), events, 0}, {wake_pipe[0], POLLIN, 0}};
        const int ready = ::poll(watched, wake_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace Tokfen::platform
