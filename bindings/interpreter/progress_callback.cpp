#include "bindings/interpreter/progress_callback.hpp"

#include <utility>

#include "bindings/interpreter/gil.hpp"
#include "bindings/conversion/python_text.hpp"
#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen::bindings {

namespace {

constexpr auto call_interval = std::chrono::milliseconds(100);

// The instance whose training this thread is calling back from, if any.
thread_local const SharedTokenizer* calling_back_for = nullptr;

}  // namespace

void refuse_change_from_its_progress_callback(const SharedTokenizer& self) {
    if (calling_back_for == &self) {
        nb::raise("a progress callback cannot change the instance being trained (it may read it)");
    }
}

TrainingProgress::TrainingProgress(nb::handle progress, const SharedTokenizer* trained) : trained_(trained) {
    if (trained != nullptr) refuse_change_from_its_progress_callback(*trained);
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
    last_call_ = std::chrono::steady_clock::now();
    passed_on_ = true;
    // A callback may train another instance, with a callback of its own.
    struct CallingBack {
        const SharedTokenizer* outer;
        ~CallingBack() { calling_back_for = outer; }
    } calling_back{std::exchange(calling_back_for, trained_)};
    HeldGil gil;
    try {
        callback_(training_stage_name(*stage_), done_, total_);
    } catch (nb::python_error& error) {
        // Left set for without_gil to raise once the training has unwound.
        error.restore();
        throw Cancelled();
    }
}

}  // namespace Tokfen::bindings
