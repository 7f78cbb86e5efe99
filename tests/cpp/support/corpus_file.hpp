/*
 * Writes the given bytes to a new file in the system's temporary directory and deletes it when the
 * object dies, so a test can pass path() to code that reads files as long as the object lives.
 */
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace Tokfen {

// A temporary training file holding exactly the given bytes, removed with
// the object.
class CorpusFile {
public:
    explicit CorpusFile(std::string_view content) {
        // The counter separates files within one process and the process id separates test
        // processes running at once. It is atomic so that threads get different numbers.
        static std::atomic<int> serial{0};
        path_ = (std::filesystem::temp_directory_path() /
                 ("tokfen-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
                    .string();
        // Binary mode prevents newline translation. The stream is closed when the constructor
        // ends, so the content is written out before path() can be used.
        std::ofstream out(path_, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // A copy would share the path, and whichever object died first would delete the other's file.
    CorpusFile(const CorpusFile&) = delete;
    CorpusFile& operator=(const CorpusFile&) = delete;
    ~CorpusFile() { std::remove(path_.c_str()); }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace Tokfen
