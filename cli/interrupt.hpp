#pragma once

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/platform/stop_signals.hpp"

namespace Tokfen::cli {

// The stop signals (platform/stop_signals.hpp: SIGINT, SIGTERM, SIGHUP,
// SIGPIPE and SIGXFSZ on POSIX, Ctrl-C and Ctrl-Break on Windows) stop the
// command at the core's next checkpoint, or at once when it waits for input
// or for room to write, instead of killing it: an output being written is
// then removed rather than left half done. A Cancellation that stops on
// them; the first call installs the handlers.
Cancellation& interrupt_cancellation();

// Throws Cancelled when one of those signals has come.
void stop_if_signalled();

// Waits until `file` is ready to be read or written, or one of those
// signals comes, whichever is first; Cancelled for the signal.
void wait_for(const platform::File& file, platform::Direction direction);

// The exit status for a command stopped that way (128 + the signal), and
// the signal's name.
int interrupted_exit_status();
const char* interrupting_signal_name();

}  // namespace Tokfen::cli
