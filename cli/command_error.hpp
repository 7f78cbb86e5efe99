#pragma once

#include <stdexcept>
#include <string>

namespace Tokfen::cli {

// A failure the command reports as "tokfen: <problem>: <path>" (or without
// the path when there is none) and exit status 1.
class CommandError : public std::runtime_error {
public:
    CommandError(const std::string& problem, const std::string& path = {})
        : std::runtime_error(path.empty() ? problem : problem + ": " + path) {}
};

}  // namespace Tokfen::cli
