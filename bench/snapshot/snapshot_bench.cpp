// Times one snapshot of a folder (every file read for its CRC) and writes
// its catalogue tables:  snapshot_bench SOURCE TABLE_FOLDER

#include <chrono>
#include <cstdio>
#include <exception>

#include "scan/take_snapshot.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: snapshot_bench SOURCE TABLE_FOLDER\n");
        return 2;
    }
    try {
        auto start = std::chrono::steady_clock::now();
        pellmar::SnapshotTotals t = pellmar::TakeSnapshot(argv[2], argv[1]);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d folders, %d files, %.1f MB read in %.2f s\n", t.directories, t.files,
                    static_cast<double>(t.bytesRead) / 1e6, s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
