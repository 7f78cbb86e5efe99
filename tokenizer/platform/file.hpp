#pragma once

// What the core and the command ask of the operating system's files, in one
// place, with one implementation for POSIX systems (file_posix.cpp) and one
// for Windows (file_windows.cpp) of the same behaviour. Failures are
// reported as errno values (ENOENT, EACCES, EISDIR, ENOSPC, ...) on every
// system, so that callers word them alike everywhere. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen::platform {

// An open file. Reads and writes report failure by returning false or
// nothing, with the error number in `error()`. The standard streams are
// borrowed, never closed: the process goes on writing its messages to them.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens `path` for reading. A directory is refused (EISDIR); a FIFO or
    // pipe is read from the writers present when it is opened, and is never
    // waited for.
    static File open_for_reading(const std::string& path);
    // Creates a new, empty file next to `target` under a name no one else
    // holds (written to `name`), for writing, with the permissions of the
    // regular file `target` where there is one (POSIX), else as for any new
    // file.
    static File create_beside(const std::string& target, std::string& name);
    // Opens `path` to be read once from start to end, as a command's named
    // input is. Unlike open_for_reading, opening a FIFO waits for a writer;
    // on POSIX a signal ends that wait (EINTR). A directory is refused
    // (EISDIR).
    static File open_for_streaming(const std::string& path);
    // A Windows process started without one of them gets it closed (EBADF).
    static File standard_input();
    static File standard_output();
    static File standard_error();

    bool is_open() const;
    int error() const { return error_; }

    // Up to into.size() bytes from the current position, or at `offset`;
    // 0 at the end; nothing on failure.
    std::optional<std::size_t> read(std::span<char> into);
    // As read, but a wait for bytes (a FIFO or pipe whose writer is silent)
    // goes through a checkpoint of `cancel` every few milliseconds, which
    // ends it by throwing Cancelled when a stop is asked for.
    std::optional<std::size_t> read(std::span<char> into, Cancellation& cancel);
    // As read, at `offset`, leaving the position read goes on from where it
    // was (calls on several threads at once leave it unspecified).
    std::optional<std::size_t> read_at(std::span<char> into, std::uint64_t offset);
    // The size of a regular file; nothing for a pipe, a device and the like.
    std::optional<std::uint64_t> regular_size() const;
    bool is_terminal() const;
    // The descriptor (POSIX) or HANDLE (Windows), for waiting on it.
    std::intptr_t native_handle() const { return handle_; }

    bool write_all(std::span<const std::uint8_t> bytes);

    // One read, or one write of some of `bytes` (how many is returned), in
    // which a signal that comes while the call waits ends it with EINTR
    // (POSIX) rather than being waited through: a command that stops on
    // signals looks for one there.
    std::optional<std::size_t> read_interruptible(std::span<char> into);
    std::optional<std::size_t> write_interruptible(std::span<const std::uint8_t> bytes);

    // Flushes what was written to the disk, and closes.
    bool flush_and_close();

private:
    // Closes the descriptor or HANDLE, which is open and owned.
    void close_handle() noexcept;
    static File standard_stream(int which);

    std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
    int error_ = 0;
    bool owned_ = true;  // false for a standard stream
};

enum class PathKind { missing, regular, directory, other };

PathKind kind_of(const std::string& path);
// The size of the regular file at `path` (links followed); nothing for a
// missing file, a directory, a device and the like.
std::optional<std::uint64_t> regular_file_size(const std::string& path);
// The file a symbolic link at `path` points to, through any chain of links,
// whether that file exists or not; or `path` itself.
std::string link_target(const std::string& path);
// Renames `from` over `to`, replacing it in one step; 0 or an error number.
int replace(const std::string& from, const std::string& to);
void remove(const std::string& path);
// Creates the directory `path` (its parent must exist); 0, EEXIST when
// something is there already, or another error number.
int make_directory(const std::string& path);
// Makes a rename in the directory of `path` durable, where the system needs that.
void sync_directory_of(const std::string& path);

}  // namespace Tokfen::platform
