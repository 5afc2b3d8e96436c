// Content files that once crashed the loader (found by fuzzing, see fuzz/): each must now be
// refused with a ContentError that names the file and the JSON path.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Content.h"
#include "tests/support/ContentErrors.h"

using namespace engine;
using support::LoadError;
namespace fs = std::filesystem;

namespace {

// `levels` entities nested one in another, the innermost placing `inner` when not empty.
std::string Nested(int levels, const std::string& inner = "") {
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += i + 1 < levels || !inner.empty() ? "{\"children\": [" : "{}";
    if (!inner.empty()) s += "{\"template\": \"" + inner + "\"}";
    for (int i = 0; i + 1 < levels || (!inner.empty() && i < levels); ++i) s += "]}";
    return s;
}

}  // namespace

TEST(ContentFuzzRegressions, DamagedFilesAreRefusedWithTheFileAndTheJsonPath) {
    const std::string dir = std::string(RAGTAG_TEST_CONTENT_DIR) + "/fuzz-regressions";
    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        // nlohmann reports a number beyond a double as out_of_range, not as a parse error.
        {"number-overflow",
         "number-overflow.json: /position/2: malformed JSON ([json.exception.out_of_range.406] "
         "number overflow"},
        {"negative-overflow-layer", "negative-overflow-layer.json: /layer: malformed JSON"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fs::is_regular_file(dir + "/" + c.file + ".json")) << c.file;
        std::string msg = LoadError(dir, c.file);
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.file << "\n  got: " << msg;
    }
}

TEST(ContentFuzzRegressions, DeepNestingIsRefusedNotAStackOverflow) {
    auto dir = fs::temp_directory_path() / ("ragtag-deep-" + std::to_string(::getpid()));
    fs::create_directories(dir / "things");
    struct Case {
        const char* name;
        std::string text;
        const char* expected;  // "" when the file loads
    };
    const Case cases[] = {
        {"limit", Nested(64), ""},
        {"over", Nested(65), "things/over.json: /children/0/children/0/"},
        // 100000 levels (a 1.4 MB file) once overflowed the stack while building the tree.
        {"deep", Nested(100000), "nested more than 64 levels deep"},
        // Depth adds up across templates: 40 levels here, placing the 40 of "limit40".
        {"limit40", Nested(40), ""},
        {"stacked", Nested(40, "things/limit40"), "levels deep, with those of the template"},
        {"fits", Nested(24, "things/limit40"), ""},
    };
    for (const Case& c : cases)
        std::ofstream(dir / "things" / (std::string(c.name) + ".json")) << c.text;
    for (const Case& c : cases) {
        std::string msg = LoadError(dir.string(), std::string("things/") + c.name);
        if (*c.expected == 0)
            EXPECT_EQ(msg, "") << c.name;
        else
            EXPECT_NE(msg.find(c.expected), std::string::npos)
                << c.name << "\n  got: " << msg.substr(0, 300);
    }
    fs::remove_all(dir);
}
