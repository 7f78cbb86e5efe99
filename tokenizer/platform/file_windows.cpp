#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tokenizer/platform/file.hpp"

namespace Tokfen::platform {

namespace {

// The errno value closest to a Windows error code.
int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return EISDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:              // the reader of a pipe has closed it
        case ERROR_PIPE_NOT_CONNECTED:  // so says wine
            return EPIPE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_OPERATION_ABORTED:  // a console read that Ctrl-C ended
            return EINTR;
        default:
            return EIO;
    }
}

// A UTF-8 path as the UTF-16 Windows wants; empty when it is not UTF-8.
std::wstring wide(const std::string& path) {
    if (path.empty() || path.size() > INT_MAX) return {};
    const int size = static_cast<int>(path.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, converted.data(), length);
    return converted;
}

// With its separator (a drive's colon counts as one), so that a name is
// appended as is; empty for a name with no directory, in the current one.
std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\:");
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The largest read or write one call takes (the APIs count in 32 bits).
constexpr std::size_t max_transfer = 1u << 30;

}  // namespace

bool File::is_open() const { return handle_ != -1; }

void File::close_handle() noexcept { ::CloseHandle(native(handle_)); }

File File::open_for_reading(const std::string& path) {
    File file;
    const std::wstring name = wide(path);
    if (name.empty() || path.find('\0') != std::string::npos) {
        file.error_ = ENOENT;
        return file;
    }
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.error_ = EISDIR;
        return file;
    }
    // Opening a pipe connects to the writer that created it; there is no
    // waiting for one that does not exist yet.
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.error_ = errno_of(::GetLastError());
        return file;
    }
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return file;
}

File File::create_beside(const std::string& target, std::string& name) {
    File file;
    const std::string base = target.substr(target.find_last_of("/\\:") + 1);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = directory_of(target) + "." + base.substr(0, 200) + ".tmp-" + std::to_string(::GetCurrentProcessId()) +
               "-" + std::to_string(serial++);
        const std::wstring wide_name = wide(name);
        if (wide_name.empty()) {
            file.error_ = ENOENT;
            return file;
        }
        const HANDLE handle = ::CreateFileW(wide_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.handle_ = reinterpret_cast<std::intptr_t>(handle);
            return file;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            file.error_ = errno_of(code);
            return file;
        }
    }
    file.error_ = EEXIST;
    return file;
}

// Opening never waits here (see open_for_reading), so there is nothing for
// a signal to end.
File File::open_for_streaming(const std::string& path) { return open_for_reading(path); }

File File::standard_input() { return standard_stream(0); }
File File::standard_output() { return standard_stream(1); }
File File::standard_error() { return standard_stream(2); }

File File::standard_stream(int which) {
    constexpr DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    File file;
    // A process started without the stream has no handle (null) for it.
    const HANDLE handle = ::GetStdHandle(streams[which]);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        file.error_ = EBADF;
    } else {
        file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    }
    file.owned_ = false;
    return file;
}

std::optional<std::size_t> File::read(std::span<char> into) {
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min(into.size(), max_transfer));
    if (::ReadFile(native(handle_), into.data(), size, &got, nullptr)) return got;
    const DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;  // the writer is gone: the end
    error_ = errno_of(code);
    return std::nullopt;
}

std::optional<std::size_t> File::read(std::span<char> into, Cancellation& cancel) {
    cancel.checkpoint();
    // A pipe is read once it holds bytes or its writer has gone (the peek
    // then fails), so that a silent writer leaves the checkpoints going.
    if (is_open() && ::GetFileType(native(handle_)) == FILE_TYPE_PIPE) {
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(native(handle_), nullptr, 0, nullptr, &available, nullptr) || available > 0) break;
            ::Sleep(20);
            cancel.checkpoint();
        }
    }
    return read(into);
}

// Windows has no signals to end a call; Ctrl-C ends a console read
// (ERROR_OPERATION_ABORTED), which errno_of reports as EINTR.
std::optional<std::size_t> File::read_interruptible(std::span<char> into) {
    if (!is_open()) {
        error_ = EBADF;
        return std::nullopt;
    }
    return read(into);
}

std::optional<std::size_t> File::read_at(std::span<char> into, std::uint64_t offset) {
    // On a handle opened for synchronous I/O, the offset travels with the
    // call, and calls from several threads are served one after another;
    // but the call also moves the file's position past what it read, which
    // pread does not. The position is put back, so that a read after a
    // look at the middle of a file still starts where it would have.
    LARGE_INTEGER position{};
    const bool positioned = ::SetFilePointerEx(native(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min(into.size(), max_transfer));
    const BOOL read = ::ReadFile(native(handle_), into.data(), size, &got, &at);
    const DWORD code = read ? ERROR_SUCCESS : ::GetLastError();
    if (positioned) ::SetFilePointerEx(native(handle_), position, nullptr, FILE_BEGIN);
    if (read) return got;
    if (code == ERROR_HANDLE_EOF) return 0;
    error_ = errno_of(code);
    return std::nullopt;
}

std::optional<std::uint64_t> File::regular_size() const {
    LARGE_INTEGER size{};
    if (::GetFileType(native(handle_)) != FILE_TYPE_DISK || !::GetFileSizeEx(native(handle_), &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::is_terminal() const {
    DWORD mode = 0;
    return is_open() && ::GetFileType(native(handle_)) == FILE_TYPE_CHAR && ::GetConsoleMode(native(handle_), &mode);
}

bool File::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::optional<std::size_t> written = write_interruptible(bytes);
        if (!written) return false;
        bytes = bytes.subspan(*written);
    }
    return true;
}

std::optional<std::size_t> File::write_interruptible(std::span<const std::uint8_t> bytes) {
    if (!is_open()) {
        error_ = EBADF;
        return std::nullopt;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), max_transfer));
    if (!::WriteFile(native(handle_), bytes.data(), size, &written, nullptr)) {
        error_ = errno_of(::GetLastError());
        return std::nullopt;
    }
    return written;
}

bool File::flush_and_close() {
    const bool flushed = ::FlushFileBuffers(native(handle_)) != 0;
    if (!flushed) error_ = errno_of(::GetLastError());
    const bool closed = !owned_ || ::CloseHandle(native(handle_)) != 0;
    if (flushed && !closed) error_ = errno_of(::GetLastError());
    handle_ = -1;
    return flushed && closed;
}

PathKind kind_of(const std::string& path) {
    const std::wstring name = wide(path);
    const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::directory;
    return (attributes & FILE_ATTRIBUTE_DEVICE) ? PathKind::other : PathKind::regular;
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    const std::wstring name = wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (name.empty() || path.find('\0') != std::string::npos ||
        !::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Links are replaced themselves: resolving them needs privileges Windows
// rarely grants.
std::string link_target(const std::string& path) { return path; }

int replace(const std::string& from, const std::string& to) {
    if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return errno_of(::GetLastError());
}

void remove(const std::string& path) { ::DeleteFileW(wide(path).c_str()); }

int make_directory(const std::string& path) {
    return ::CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : errno_of(::GetLastError());
}

// MOVEFILE_WRITE_THROUGH already returns only once the rename is on disk.
void sync_directory_of(const std::string&) {}

}  // namespace Tokfen::platform
