#include "bindings/interpreter/progress_callback.hpp"

#include <algorithm>
#include <vector>

#include "bindings/interpreter/gil.hpp"
#include "bindings/conversion/python_text.hpp"
#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen::bindings {

namespace {

constexpr auto call_interval = std::chrono::milliseconds(100);

// The instances whose trainings are calling their progress callbacks now,
// one entry a call: a callback may train another instance with a callback of
// its own, and trainings on other threads call theirs while it waits. Read
// and changed with the GIL held only.
std::vector<const SharedTokenizer*> calling_back;

// Marks `trained` as calling back for the lifetime of the object; with the
// GIL held throughout.
class CallingBack {
public:
    explicit CallingBack(const SharedTokenizer* trained) : trained_(trained) {
        if (trained_ != nullptr) calling_back.push_back(trained_);
    }
    CallingBack(const CallingBack&) = delete;
    CallingBack& operator=(const CallingBack&) = delete;
    ~CallingBack() {
        if (trained_ != nullptr) calling_back.erase(std::find(calling_back.begin(), calling_back.end(), trained_));
    }

private:
    const SharedTokenizer* trained_;
};

}  // namespace

void refuse_change_during_its_progress_callback(const SharedTokenizer& self) {
    if (std::find(calling_back.begin(), calling_back.end(), &self) != calling_back.end()) {
        nb::raise(
            "a progress callback cannot change the instance being trained, nor can another thread while the "
            "callback runs (either may read it)");
    }
}

TrainingProgress::TrainingProgress(nb::handle progress, const SharedTokenizer* trained) : trained_(trained) {
    if (trained != nullptr) refuse_change_during_its_progress_callback(*trained);
    if (progress.is_none() || progress.is(Py_False)) return;
    if (progress.is(Py_True)) {
        // The command's `--progress auto`: a display on a terminal only.
        const ProgressMode mode = bar_on_terminal();
        if (mode != ProgressMode::none) display_.emplace(mode);
    } else if (PyCallable_Check(progress.ptr()) != 0) {
        callback_ = nb::borrow(progress);
    } else {
        nb::raise_type_error("progress must be a bool, None or a callable taking (stage, done, total), not %s",
                             shown_type(progress).c_str());
    }
    listener_ = [this](TrainingStage stage, std::uint64_t done, std::uint64_t total) { update(stage, done, total); };
}

void TrainingProgress::update(TrainingStage stage, std::uint64_t done, std::uint64_t total) {
    if (display_) {
        display_->update(stage, done, total);
        return;
    }
    if (!callback_.is_valid()) return;
    if (stage_ != stage) begin(stage);
    done_ = done;
    total_ = total;
    passed_on_ = false;
    if (std::chrono::steady_clock::now() - last_call_ >= call_interval) call_back();
}

void TrainingProgress::finish(TrainingStage stage) {
    if (display_) {
        display_->finish_stage();
        return;
    }
    if (!callback_.is_valid()) return;
    if (stage_ != stage) begin(stage);
    if (total_ != done_) {
        // All there was to read has been read; a training that ran out of
        // pairs learned fewer rules than asked, and that was all it could.
        total_ = done_;
        passed_on_ = false;
    }
    if (!passed_on_) call_back();
    stage_.reset();
}

void TrainingProgress::begin(TrainingStage stage) {
    stage_ = stage;
    done_ = 0;
    total_ = 0;
    passed_on_ = false;
    last_call_ = {};
}

void TrainingProgress::call_back() {
    passed_on_ = true;
    {
        HeldGil gil;
        const CallingBack calling(trained_);
        try {
            callback_(training_stage_name(*stage_), done_, total_);
        } catch (nb::python_error& error) {
            // Left set for without_gil to raise once the training has unwound.
            error.restore();
            throw Cancelled();
        }
    }
    // From the callback's end: a callback slower than the interval would
    // otherwise be called at every update.
    last_call_ = std::chrono::steady_clock::now();
}

}  // namespace Tokfen::bindings
