// Writing a whole file: what it leaves on disk, the two ways it fails, and that a failure leaves
// the old file whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include <sys/resource.h>

#include "console/output.hpp"
#include "support.hpp"

namespace {

// Gives "(missing)" for a file that cannot be opened, so that it differs from an empty file, which
// reads as "".
std::string read_back(const std::string& file_name) {
    std::string text;
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) return "(missing)";
    // c is an int so that the byte 0xFF is not taken for EOF.
    for (int c; (c = std::getc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(WriteFile, WritesTheWholeTextAndReplacesWhatWasThere) {
    std::string file_name = testing::TempDir() + "write_file_test.dot";
    std::string long_text;
    // Numbered lines make a lost, repeated or misplaced piece show in the comparison.
    for (int i = 0; long_text.size() < 300000; i++) long_text += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(write_file(file_name.c_str(), long_text).failed, FileWrite::none);
    EXPECT_EQ(read_back(file_name), long_text);
    // Shorter than the text before it, so any remainder of the old file would show.
    EXPECT_EQ(write_file(file_name.c_str(), "short\n").failed, FileWrite::none);
    EXPECT_EQ(read_back(file_name), "short\n");
    EXPECT_EQ(write_file(file_name.c_str(), "").failed, FileWrite::none);
    EXPECT_EQ(read_back(file_name), "");
    std::remove(file_name.c_str());
}

// A write cut short (here by a file size limit, as a full disk would) leaves the old file whole,
// and no temporary file beside it.
TEST(WriteFile, AFailureLeavesTheOldFileWhole) {
    // A folder of the test's own, so that the count of its entries below sees nothing else; it is
    // emptied first in case an earlier run ended midway.
    std::string folder = testing::TempDir() + "write_file_cut";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::string file_name = folder + "/graph.dot";
    ASSERT_EQ(write_file(file_name.c_str(), "the old graph\n").failed, FileWrite::none);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Passing the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
    // write fail with EFBIG. So it is ignored before the limit drops and restored only after the
    // limit is back.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit drops: a process without privileges could not raise the hard one again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    FileWrite cut = write_file(file_name.c_str(), std::string(100000, 'x'));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(cut.failed, FileWrite::writing);
    EXPECT_EQ(cut.error, EFBIG);
    EXPECT_EQ(read_back(file_name), "the old graph\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(folder);
}

TEST(WriteFile, SaysWhichPartFailedAndWhy) {
    FileWrite missing_folder = write_file("/nonexistent-dir/graph.dot", "digraph {}\n");
    EXPECT_EQ(missing_folder.failed, FileWrite::creating);
    EXPECT_EQ(missing_folder.error, ENOENT);
    // On Linux /dev/full opens normally but fails writes with ENOSPC, so the failure falls in the
    // writing part.
    FileWrite full = write_file("/dev/full", "digraph {}\n");
    EXPECT_EQ(full.failed, FileWrite::writing);
    EXPECT_EQ(full.error, ENOSPC);
}

}  // namespace
