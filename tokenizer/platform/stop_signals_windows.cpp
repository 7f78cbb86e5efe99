#include "tokenizer/platform/stop_signals.hpp"

#include <atomic>
#include <csignal>
#include <mutex>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Tokfen::platform {

namespace {

struct StopSignal {
    int number;
    const char* name;
};
constexpr StopSignal stop_signals[] = {{SIGINT, "SIGINT"}, {SIGBREAK, "SIGBREAK"}};

// Set on the thread Windows starts for the console's event.
std::atomic<int> received_signal{0};

BOOL WINAPI remember_console_event(DWORD event) {
    int signal_number = 0;
    if (event == CTRL_C_EVENT) signal_number = SIGINT;
    if (event == CTRL_BREAK_EVENT) signal_number = SIGBREAK;
    if (signal_number == 0) return FALSE;  // closing the console and the like: Windows' own handling
    int none = 0;
    received_signal.compare_exchange_strong(none, signal_number);
    return TRUE;  // handled: the program goes on to its next checkpoint
}

}  // namespace

// A process started with Ctrl-C ignored is never handed the event, so it
// stays ignored.
void install_stop_signals() {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(remember_console_event, TRUE); });
}

int received_stop_signal() { return received_signal.load(); }

const char* stop_signal_name(int number) {
    for (const StopSignal& stop : stop_signals) {
        if (stop.number == number) return stop.name;
    }
    return nullptr;
}

void wait_until_ready(const File&, Direction) {}

}  // namespace Tokfen::platform
