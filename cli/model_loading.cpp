#include "cli/model_loading.hpp"

#include "cli/command_error.hpp"
#include "cli/interrupt.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen::cli {

BytePairEncoder load_model(const std::string& path) {
    try {
        return BytePairEncoder::from_file(path, interrupt_cancellation());
    } catch (const Error& error) {
        // The command names the file after the problem, as for its other errors.
        if (error.kind() != ErrorKind::invalid_model) throw;
        throw CommandError("not a valid Tokfen model (" + error.detail() + ")", path);
    }
}

}  // namespace Tokfen::cli
