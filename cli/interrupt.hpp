#pragma once

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen::cli {

// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ stop the command at the
// core's next checkpoint, or at once when it waits for input or for room to
// write, instead of killing it: an output being written is then removed
// rather than left half done. A signal the command was started with ignored
// (nohup ignores SIGHUP) stays ignored. A Cancellation that stops on them;
// the first call installs the handlers.
Cancellation& interrupt_cancellation();

// Throws Cancelled when one of those signals has come.
void stop_if_signalled();

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT) or one of those
// signals comes, whichever is first; Cancelled for the signal. Without it, a
// signal that comes just before a read from a silent pipe would wait as long
// as the pipe does.
void wait_for(int fd, short events);

// The exit status for a command stopped that way (128 + the signal), and
// the signal's name.
int interrupted_exit_status();
const char* interrupting_signal_name();

}  // namespace Tokfen::cli
