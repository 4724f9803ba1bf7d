// The output floor: reads a trace into memory, then writes the same bytes in 64 KiB blocks to
// a sink created afresh, the way quorvel's standard output reaches a file. Prints the seconds
// that creating the sink, writing and closing took.
//   output_floor TRACE SINK
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

std::vector<char> read_all(const char* path) {
    std::vector<char> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: output_floor TRACE SINK\n", stderr);
        return 2;
    }
    std::vector<char> bytes = read_all(argv[1]);
    constexpr std::size_t block = 1 << 16;
    auto start = std::chrono::steady_clock::now();
    int sink = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (sink < 0) {
        std::perror(argv[2]);
        return 1;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t length = bytes.size() - done < block ? bytes.size() - done : block;
        ssize_t written = write(sink, bytes.data() + done, length);
        if (written <= 0) {
            std::perror("write");
            return 1;
        }
        done += static_cast<std::size_t>(written);
    }
    close(sink);
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %zu\n", seconds.count(), bytes.size());
    return 0;
}
