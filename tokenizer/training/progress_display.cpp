/*
 * Turns a training's progress reports into throttled output on standard error, as a bar or JSON
 * lines. Each update stores the latest figures, which are printed only once the mode's interval
 * has passed since the last print. A change of stage, an explicit finish or destruction prints the
 * stored figures a last time, whatever the interval.
 */
#include "tokenizer/training/progress_display.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "tokenizer/platform/file.hpp"

namespace Tokfen {

namespace {

constexpr auto bar_interval = std::chrono::milliseconds(100);
constexpr auto json_interval = std::chrono::milliseconds(250);
constexpr int bar_width = 30;

void write_stderr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

const char* training_stage_name(TrainingStage stage) {
    return stage == TrainingStage::reading ? "reading" : "merging";
}

ProgressMode bar_on_terminal() {
    return platform::File::standard_error().is_terminal() ? ProgressMode::bar : ProgressMode::none;
}

void ProgressDisplay::update(TrainingStage stage, std::uint64_t done, std::uint64_t total) {
    if (mode_ == ProgressMode::none) return;
    const auto now = std::chrono::steady_clock::now();
    if (stage_ != stage) {
        // The old stage must be closed before the new figures are stored, since its last line is
        // printed from the members.
        finish_stage();
        stage_ = stage;
        stage_start_ = now;
        last_shown_ = {};
    }
    done_ = done;
    total_ = total;
    if (now - last_shown_ >= (mode_ == ProgressMode::bar ? bar_interval : json_interval)) {
        last_shown_ = now;
        show(false);
    }
}

void ProgressDisplay::finish_stage() {
    if (!stage_) return;
    show(true);
    if (mode_ == ProgressMode::bar) write_stderr("\n");
    // With no stage set, a second call, such as the destructor's, prints nothing.
    stage_.reset();
}

void ProgressDisplay::show(bool final) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
    // A rate over less than a tenth of a second says little.
    const double rate = seconds >= 0.1 ? static_cast<double>(done_) / seconds : 0.0;
    const bool known = total_ > 0;
    // Zero also stands for an unknown total or rate. With 50 MB of 200 done in 5 s, the rate is 10
    // MB/s and 15 s are left.
    const double left = known && rate > 0 && done_ < total_ ? static_cast<double>(total_ - done_) / rate : 0.0;
    const bool reading = *stage_ == TrainingStage::reading;

    if (mode_ == ProgressMode::json) {
        std::string line = fmt::format(R"({{"stage": "{}", "done": {}, "total": {})", training_stage_name(*stage_), done_,
                                       total_);
        line += reading ? fmt::format(R"(, "mb_per_s": {:.1f})", rate / 1e6) : fmt::format(R"(, "rules_per_s": {:.0f})", rate);
        line += fmt::format(R"(, "seconds_left": {:.1f}, "final": {}}})", left, final ? "true" : "false");
        write_stderr(line + "\n");
        return;
    }
    const double fraction = known ? static_cast<double>(done_) / static_cast<double>(total_) : 0.0;
    // The cast rounds down: a quarter done gives 7.5, so 7 marks and 23 dots.
    const int filled = static_cast<int>(fraction * bar_width);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(bar_width - filled), '.');
    const std::string amount =
        reading ? fmt::format("{:.1f}/{:.1f} MB, {:.1f} MB/s", done_ / 1e6, total_ / 1e6, rate / 1e6)
                : fmt::format("{}/{} rules, {:.0f} rules/s", done_, total_, rate);
    // The carriage return without a newline makes each bar overwrite the one before; finish_stage
    // adds the newline.
    write_stderr(fmt::format("\r{:<8} [{}] {}, {:.0f} s left ", training_stage_name(*stage_), bar, amount, left));
}

}  // namespace Tokfen
