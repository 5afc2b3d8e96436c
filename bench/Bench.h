#pragma once
// ragtag-bench: one subcommand per area, each printing "name = value" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Median wall time of fn in microseconds over `runs` runs (after one warm-up).
inline double MedianMicros(int runs, const std::function<void()>& fn) {
    fn();
    std::vector<double> t;
    t.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        fn();
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

inline void Report(const std::string& name, double value) {
    std::printf("%s = %.3f\n", name.c_str(), value);
    std::fflush(stdout);
}

using Subcommand = int (*)();
struct Entry {
    const char* name;
    const char* what;
    Subcommand run;
};
// Subcommands register themselves from their own files.
std::vector<Entry>& Entries();
struct Registrar {
    Registrar(const char* name, const char* what, Subcommand run) {
        Entries().push_back({name, what, run});
    }
};

// The fight at four times speed, paced as the window is (FastForwardBench.cpp).
int FastForwardAtFour();

}  // namespace bench
