#pragma once

#include <new>
#include <string>

namespace Tokfen {

// Running out of memory for something whose size the caller chose (the
// bytes of the ids given to decode), with a message saying what did not
// fit. Still a std::bad_alloc, so it reaches Python as MemoryError.
class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace Tokfen
