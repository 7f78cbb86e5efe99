/*
 * Turns a --progress name into a display mode, leaving all but three names to bar_on_terminal().
 */
#include "cli/progress_mode.hpp"

namespace Tokfen::cli {

ProgressMode parse_progress_mode(const std::string& name) {
    if (name == "bar") return ProgressMode::bar;
    if (name == "json") return ProgressMode::json;
    if (name == "none") return ProgressMode::none;
    return bar_on_terminal();  // auto
}

}  // namespace Tokfen::cli
