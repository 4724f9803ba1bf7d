// Writing a whole file: what it leaves on disk, and the two ways it fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/output.hpp"
#include "support.hpp"

namespace {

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
    write_file(file_name.c_str(), long_text);
    EXPECT_EQ(read_back(file_name), long_text);
    write_file(file_name.c_str(), "short\n");
    EXPECT_EQ(read_back(file_name), "short\n");
    write_file(file_name.c_str(), "");
    EXPECT_EQ(read_back(file_name), "");
    std::remove(file_name.c_str());
}

TEST(WriteFile, AFileThatCannotBeCreatedOrWrittenIsAFatalError) {
    EXPECT_EXIT(write_file("/nonexistent-dir/graph.dot", "digraph {}\n"), testing::ExitedWithCode(1),
                fatal_frame("Couldn't create output file '/nonexistent-dir/graph.dot': No such file or directory"));
    EXPECT_EXIT(write_file("/dev/full", "digraph {}\n"), testing::ExitedWithCode(1),
                fatal_frame("Couldn't write output file '/dev/full': No space left on device"));
}

}  // namespace
