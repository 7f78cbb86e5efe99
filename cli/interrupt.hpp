#pragma once

#include "tokenizer/cancellation.hpp"

namespace Tokfen::cli {

// Ctrl-C (SIGINT) and SIGTERM stop the command at the core's next
// checkpoint instead of killing it, so that an output being written is
// removed rather than left half done. A Cancellation that stops on them.
Cancellation& interrupt_cancellation();

// The exit status for a command stopped that way (128 + the signal).
int interrupted_exit_status();

}  // namespace Tokfen::cli
