#include "tokenizer/platform/file.hpp"

// What a File does alike on every system; the rest is in file_posix.cpp and
// file_windows.cpp.

namespace Tokfen::platform {

File::File(File&& other) noexcept : handle_(other.handle_), error_(other.error_), owned_(other.owned_) {
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open() && owned_) close_handle();
        handle_ = other.handle_;
        error_ = other.error_;
        owned_ = other.owned_;
        other.handle_ = -1;
    }
    return *this;
}

File::~File() {
    if (is_open() && owned_) close_handle();
}

}  // namespace Tokfen::platform
