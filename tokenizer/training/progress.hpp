#pragma once

#include <cstdint>
#include <functional>

namespace Tokfen {

enum class TrainingStage { reading, merging };

// Told how far a training has come: after every block read (bytes of the
// file; total 0 when its size is unknown, as for a pipe) and after every rule
// learned (total: the rules asked for). Called only on the thread that
// started the training, often: a listener that shows progress picks its own
// moments.
using ProgressListener = std::function<void(TrainingStage stage, std::uint64_t done, std::uint64_t total)>;

}  // namespace Tokfen
