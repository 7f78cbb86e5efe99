#include "cli/model_loading.hpp"

#include <stdexcept>

#include "cli/command_error.hpp"
#include "cli/interrupt.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"

namespace Tokfen::cli {

BytePairEncoder load_model(const std::string& path) {
    try {
        return BytePairEncoder::from_rules(read_model(read_model_file(path, interrupt_cancellation())),
                                           interrupt_cancellation());
    } catch (const std::invalid_argument& error) {  // ModelFormatError, or a rule the vocabulary refuses
        throw CommandError(std::string("not a valid Tokfen model (") + error.what() + ")", path);
    }
}

}  // namespace Tokfen::cli
