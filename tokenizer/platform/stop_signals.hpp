#pragma once

// The signals that ask a program to stop, caught so that it stops cleanly
// (an output being written removed rather than left half done) instead of
// being killed. One implementation for POSIX systems (stop_signals_posix.cpp)
// and one for Windows (stop_signals_windows.cpp).
//
// POSIX: SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ. A read or write that
// waits is ended by them (EINTR), and wait_until_ready ends too.
//
// Windows has no such signals: Ctrl-C (as SIGINT) and Ctrl-Break (as
// SIGBREAK) in the console are caught; the program sees them at its
// checkpoints and before each read and write, and a read of the console
// ends with EINTR. A read of a pipe or a write that waits goes on until it
// is done; closing the console ends the program as Windows does by default.

#include "tokenizer/platform/file.hpp"

namespace Tokfen::platform {

// Catches the stop signals from here on; later calls do nothing. A signal
// the program was started with ignored (nohup ignores SIGHUP; a Windows
// process may be started with Ctrl-C ignored) stays ignored.
void install_stop_signals();

// The first stop signal that came, 0 when none has. Safe on any thread.
int received_stop_signal();

// "SIGINT", ...; nullptr for a number that is not a stop signal.
const char* stop_signal_name(int number);

enum class Direction { reading, writing };

// Waits until `file` can be read or written without waiting, or until a
// stop signal comes, whichever is first; without waiting when one has come
// already. Without it, a signal that comes just before a read from a silent
// pipe would wait as long as the pipe does. A failed wait returns too: the
// read or write that follows reports the error. On Windows it returns at
// once, and the read or write waits itself.
void wait_until_ready(const File& file, Direction direction);

}  // namespace Tokfen::platform
