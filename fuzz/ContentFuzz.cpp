// Fuzzes the content loader: the input is one content file, loaded both as a scene and as a
// template over the game's own content (so that "template" children resolve). Damaged content
// must be refused with a ContentError; anything else escaping, or a sanitizer report, is a bug.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Content.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;  // the scratch content folder the input is written into

void Write(const fs::path& file, const uint8_t* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "fuzz-content: cannot write %s\n", file.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "ragtag-fuzz-content-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("fuzz-content: mkdtemp");
        std::abort();
    }
    g_dir = pattern;
    fs::create_directories(fs::path(g_dir) / "scenes");
    fs::create_directories(fs::path(g_dir) / "things");
    // The scratch folder is left behind on purpose when a crash stops the run: it holds the input.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Write(fs::path(g_dir) / "scenes" / "0.json", data, size);
    Write(fs::path(g_dir) / "things" / "Fuzz.json", data, size);
    // A fresh Content each time: its cache must not carry one input's templates into the next.
    engine::Content content({g_dir, RAGTAG_CONTENT_DIR});
    try {
        content.Scene(0);
    } catch (const engine::ContentError&) {
    }
    try {
        content.FindTemplate("things/Fuzz");
    } catch (const engine::ContentError&) {
    }
    return 0;
}
