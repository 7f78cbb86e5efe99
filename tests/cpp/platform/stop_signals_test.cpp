#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/platform/stop_signals.hpp"

#ifndef _WIN32
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Tokfen {
namespace {

using platform::Direction;
using platform::File;

TEST(StopSignals, AReadyFileIsNotWaitedFor) {
    const CorpusFile source("ready");
    File file = File::open_for_reading(source.path());
    ASSERT_TRUE(file.is_open());
    platform::wait_until_ready(file, Direction::reading);
    EXPECT_EQ(platform::stop_signal_name(SIGINT), std::string("SIGINT"));
    EXPECT_EQ(platform::stop_signal_name(0), nullptr);
}

#ifndef _WIN32
// The signal goes to another thread than the one waiting, whose poll() it
// therefore does not interrupt: only the handler's wake-up ends that wait.
TEST(StopSignals, ASignalOnAnotherThreadEndsAWaitForInputThatNeverComes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tokfen-silent-fifo-" + std::to_string(::getpid()))).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int writer = ::open(path.c_str(), O_RDWR);  // a writer that never writes
    File silent = File::open_for_streaming(path);
    ASSERT_TRUE(silent.is_open()) << silent.error();

    platform::install_stop_signals();
    std::thread signaller([] { std::raise(SIGTERM); });
    platform::wait_until_ready(silent, Direction::reading);
    signaller.join();
    EXPECT_EQ(platform::received_stop_signal(), SIGTERM);
    EXPECT_EQ(platform::stop_signal_name(SIGTERM), std::string("SIGTERM"));

    // The rest of the test run keeps the signals' usual effect.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(number, SIG_DFL);
    ::close(writer);
    std::filesystem::remove(path);
}
#endif

}  // namespace
}  // namespace Tokfen
