#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tokenizer/training/progress.hpp"

namespace Tokfen {

enum class ProgressMode { bar, json, none };

// A bar when standard error is a terminal, nothing otherwise: what a caller
// that did not choose a display gets.
ProgressMode bar_on_terminal();

// "reading" or "merging", as the displays and the module's callbacks name
// the stages.
const char* training_stage_name(TrainingStage stage);

// Shows a training's progress on standard error, stage by stage, with its
// rate and the time left: a bar redrawn in place, or one JSON object per
// line. Updates come a few times a second at most, and once at the end of
// each stage.
class ProgressDisplay {
public:
    explicit ProgressDisplay(ProgressMode mode) : mode_(mode) {}
    ~ProgressDisplay() { finish_stage(); }

    void update(TrainingStage stage, std::uint64_t done, std::uint64_t total);
    // Ends the stage being shown (its last figures are shown whole).
    void finish_stage();

private:
    void show(bool final);

    ProgressMode mode_;
    std::optional<TrainingStage> stage_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::chrono::steady_clock::time_point stage_start_{};
    std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace Tokfen
