#pragma once

#include <stdexcept>
#include <string>

namespace Tokfen {

// A file operation that failed, with the system's error number and the path
// as the caller named it, so that the caller can report it the way its
// platform does (Python: the OSError subclass for the error number).
class FileError : public std::runtime_error {
public:
    FileError(int error_number, std::string path, const std::string& what)
        : std::runtime_error(what), error_number_(error_number), path_(std::move(path)) {}

    int error_number() const { return error_number_; }
    const std::string& path() const { return path_; }

private:
    int error_number_;
    std::string path_;
};

}  // namespace Tokfen
