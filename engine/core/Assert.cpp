/*
 * Writes the failed condition to stderr and flushes it before abort, which need not flush streams.
 */
#include "engine/core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

void AssertFailed(const char* cond, const char* msg, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s: %s\n", file, line, cond, msg);
    std::fflush(stderr);
    std::abort();
}

}  // namespace engine
