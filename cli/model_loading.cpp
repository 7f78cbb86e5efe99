#include "cli/model_loading.hpp"

#include "cli/command_error.hpp"
#include "tokenizer/files.hpp"
#include "tokenizer/model_format.hpp"

namespace Tokfen::cli {

BytePairEncoder load_model(const std::string& path) {
    const ByteString bytes = read_whole_file(path);
    try {
        return BytePairEncoder::from_rules(read_model(bytes));
    } catch (const ModelFormatError& error) {
        throw CommandError(std::string("not a valid Tokfen model (") + error.what() + ")", path);
    }
}

}  // namespace Tokfen::cli
