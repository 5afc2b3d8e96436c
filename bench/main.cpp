/*
 * Runs one registered benchmark by name, or all of them in name order, and returns the benchmarks'
 * result as the exit code.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Workers.h"

#include "bench/Bench.h"

namespace bench {
std::vector<Entry>& Entries() {
    // Built on the first call, so code in another file can add entries during static
    // initialisation.
    static std::vector<Entry> e;
    return e;
}
}  // namespace bench

int main(int argc, char** argv) {
    // --threads N first: the physics step's threads (default: the machine's cores).
    if (argc >= 3 && std::strcmp(argv[1], "--threads") == 0) {
        engine::Workers::SetThreads(std::atoi(argv[2]));
        // The program name moves up two slots: "bench --threads 4 all" is then read as "bench
        // all".
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    auto& entries = bench::Entries();
    std::sort(entries.begin(), entries.end(), [](const bench::Entry& a, const bench::Entry& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    if (argc == 2 && std::strcmp(argv[1], "all") == 0) {
        int rc = 0;
        for (auto& e : entries) rc |= e.run();
        return rc;
    }
    if (argc == 2)
        for (auto& e : entries)
            if (std::strcmp(argv[1], e.name) == 0) return e.run();
    std::fprintf(stderr, "usage: ragtag-bench [--threads N] SUBCOMMAND | all\n");
    for (auto& e : entries) std::fprintf(stderr, "  %-10s %s\n", e.name, e.what);
    return 2;
}
