// Writing a whole file: what it leaves on disk, and the two ways it fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "console/output.hpp"
#include "support.hpp"

namespace {

// Checks write_file by reading back, byte by byte, what it left on disk, where a file that cannot
// be opened reads as "(missing)" and so cannot pass for an empty one, and by provoking one failure
// at creation and one during writing.
std::string read_back(const std::string& file_name) {
    std::string text;
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) return "(missing)";
    for (int c; (c = std::getc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(WriteFile, WritesTheWholeTextAndReplacesWhatWasThere) {
    std::string file_name = testing::TempDir() + "write_file_test.dot";
    std::string long_text;
    for (int i = 0; long_text.size() < 300000; i++) long_text += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(write_file(file_name.c_str(), long_text).failed, FileWrite::none);
    EXPECT_EQ(read_back(file_name), long_text);
    // The same path is written again with far less text, so any tail left of the 300000 characters
    // would show in the read-back.
    EXPECT_EQ(write_file(file_name.c_str(), "short\n").failed, FileWrite::none);
    EXPECT_EQ(read_back(file_name), "short\n");
    EXPECT_EQ(write_file(file_name.c_str(), "").failed, FileWrite::none);
    EXPECT_EQ(read_back(file_name), "");
    std::remove(file_name.c_str());
}

TEST(WriteFile, SaysWhichPartFailedAndWhy) {
    FileWrite missing_folder = write_file("/nonexistent-dir/graph.dot", "digraph {}\n");
    EXPECT_EQ(missing_folder.failed, FileWrite::creating);
    EXPECT_EQ(missing_folder.error, ENOENT);
    // On Linux this device opens normally and refuses the data with ENOSPC, which separates a
    // writing failure from a creating one.
    FileWrite full = write_file("/dev/full", "digraph {}\n");
    EXPECT_EQ(full.failed, FileWrite::writing);
    EXPECT_EQ(full.error, ENOSPC);
}

}  // namespace
