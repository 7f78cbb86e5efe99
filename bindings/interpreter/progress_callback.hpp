#pragma once

// A training call's `progress` argument, turned into the listener the core
// reports to.
//
// The training runs on the calling thread with the GIL released; a Python
// callback is called on that same thread, with the GIL taken back for the
// call only, and only once 100 ms of training have passed since the last call
// ended, so that even a slow callback leaves the training most of its time.
// An exception it raises is set back as the thread's
// Python error and the training is stopped as Ctrl-C stops it (Cancelled):
// nothing is published, and without_gil raises that very exception.

#include <chrono>
#include <cstdint>
#include <optional>

#include <nanobind/nanobind.h>

#include "tokenizer/concurrency/shared_tokenizer.hpp"
#include "tokenizer/training/progress.hpp"
#include "tokenizer/training/progress_display.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

// RuntimeError while a training of `self` is calling its progress callback,
// on whichever thread. That training holds the instance's writer lock until
// the callback returns, so a change from the callback, or from a thread the
// callback waits for, would wait for itself forever. A change already waiting
// for its turn when a callback starts is not refused.
void refuse_change_during_its_progress_callback(const SharedTokenizer& self);

class TrainingProgress {
public:
    // None or False: nothing; True: the command's bar on standard error when
    // it is a terminal; a callable: called as callable(stage, done, total).
    // TypeError for anything else. `trained`, when given, is the instance the
    // training changes (see refuse_change_during_its_progress_callback), which
    // is checked here too. Made and destroyed with the GIL held.
    explicit TrainingProgress(nb::handle progress, const SharedTokenizer* trained = nullptr);
    TrainingProgress(const TrainingProgress&) = delete;
    TrainingProgress& operator=(const TrainingProgress&) = delete;

    // Both called with the GIL released, on the thread that made this object.
    void update(TrainingStage stage, std::uint64_t done, std::uint64_t total);
    // Ends `stage` (begun now if no update began it): its last figures are
    // passed on whole, with total equal to done, whatever the rate allows.
    void finish(TrainingStage stage);

    // What the core's training takes; null when nothing is shown.
    const ProgressListener* listener() const { return reporting() ? &listener_ : nullptr; }

private:
    bool reporting() const { return callback_.is_valid() || display_.has_value(); }
    void begin(TrainingStage stage);
    void call_back();

    nb::object callback_;
    const SharedTokenizer* trained_;
    std::optional<ProgressDisplay> display_;
    ProgressListener listener_;
    // The callback's stage and the figures last given to it.
    std::optional<TrainingStage> stage_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    bool passed_on_ = false;  // whether done_ and total_ have reached the callback
    std::chrono::steady_clock::time_point last_call_{};
};

}  // namespace Tokfen::bindings
