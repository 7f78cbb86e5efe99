#include "cli/model_loading.hpp"


#include "cli/command_error.hpp"
#include "cli/interrupt.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"

namespace Tokfen::cli {

BytePairEncoder load_model(const std::string& path) {
    try {
        return BytePairEncoder::from_rules(read_model(read_model_file(path, interrupt_cancellation())),
                                           interrupt_cancellation());
    } catch (const Error& error) {
        if (error.kind() != ErrorKind::invalid_model) throw;
        throw CommandError("not a valid Tokfen model (" + error.detail() + ")", path);
    }
}

}  // namespace Tokfen::cli
