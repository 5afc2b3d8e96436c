// Damaged text in every kind of content file (template, scene, settings, animator data file)
// is refused in one way: a ContentError naming the file and the JSON path where reading
// stopped, never another exception.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/anim/AnimatorController.h"
#include "engine/core/Content.h"

namespace {

namespace fs = std::filesystem;

// One kind of content file: a good document with a hole '@' for one value, where that value
// sits (as a JSON path), a value that loads, and how the game loads that kind.
struct Kind {
    const char* name;
    const char* file;  // relative to the content folder
    const char* text;
    const char* where;
    const char* good;
    std::function<void(engine::Content&)> load;
};

// The arm every animator case animates; its controller is in data/arm.json.
constexpr const char* kArm =
    R"({"name": "Arm", "components": [{"type": "Animator", "controller": "data/arm#/animator"}],
        "children": [{"name": "UpperArm"}]})";

class BadContentFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ragtag-bad-files-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "units");
        fs::create_directories(dir_ / "scenes");
        fs::create_directories(dir_ / "data");
        std::ofstream(dir_ / "units" / "Arm.json") << kArm;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The ContentError of loading `kind` with `text` in its file, or "" when it loads. Any
    // other exception escapes and fails the test.
    std::string Load(const Kind& kind, const std::string& text) {
        std::ofstream(dir_ / kind.file, std::ios::trunc) << text;
        engine::Content content(dir_.string());
        try {
            kind.load(content);
        } catch (const engine::ContentError& e) {
            return e.what();
        }
        return "";
    }

    fs::path dir_;
};

std::string Fill(const char* text, const std::string& value) {
    std::string s = text;
    s.replace(s.find('@'), 1, value);
    return s;
}

}  // namespace

TEST_F(BadContentFiles, EveryKindRefusesDamagedTextWithTheFileAndTheJsonPath) {
    const Kind kinds[] = {
        {"template", "units/T.json", R"({"name": "T", "position": [0, @, 0]})", "/position/1", "2",
         [](engine::Content& c) { c.FindTemplate("units/T"); }},
        {"scene", "scenes/0.json", R"({"entities": [{"name": "E"}, {"name": "F", "scale": @}]})",
         "/entities/1/scale", "2", [](engine::Content& c) { c.Scene(0); }},
        {"settings", "settings.json", R"({"videoLink": "https://example.org/", "adsGameId": @})",
         "/adsGameId", R"("1234567")", [](engine::Content& c) { c.Setting("videoLink"); }},
        {"animator", "data/arm.json",
         R"({"animator": {"states": [{"name": "idle"}], "clips": [{"name": "idle",
             "curves": [{"bone": "UpperArm", "keys": [{"time": 0, "rotation": [0, 0, 0]},
                                                    {"time": @, "rotation": [5, 0, 0]}]}]}]}})",
         "/animator/clips/0/curves/0/keys/1/time", "1",
         [](engine::Content& c) { c.FindTemplate("units/Arm"); }},
    };
    struct Fault {
        const char* value;
        const char* reason;
    };
    const Fault faults[] = {
        {"1e400", "number overflow"},  // beyond a double: out of range, not a parse error
        {"-1e400", "number overflow"}, {"1e", "parse error"},   {"nul", "parse error"},
        {R"("\u12")", "parse error"},  {"1.e5", "parse error"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(Load(kind, Fill(kind.text, kind.good)), "");
        const std::string file = (dir_ / kind.file).string();
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.value);
            const std::string msg = Load(kind, Fill(kind.text, f.value));
            EXPECT_EQ(msg.rfind(file + ": " + kind.where + ": malformed JSON (", 0), 0u) << msg;
            EXPECT_NE(msg.find(f.reason), std::string::npos) << msg;
        }
        // Text that stops short, and no text at all.
        const std::string text = Fill(kind.text, kind.good);
        std::string msg = Load(kind, text.substr(0, text.size() - 1));
        EXPECT_EQ(msg.rfind(file + ": /", 0), 0u) << msg;
        EXPECT_NE(msg.find("malformed JSON"), std::string::npos) << msg;
        msg = Load(kind, "");
        EXPECT_EQ(msg.rfind(file + ": /: malformed JSON", 0), 0u) << msg;
    }
}

TEST_F(BadContentFiles, AControllerLoadedByPathAloneIsRefusedTheSameWay) {
    std::ofstream(dir_ / "data" / "c.json") << R"({"animator": {"states": [1e999]}})";
    engine::Content content(dir_.string());
    try {
        engine::AnimatorController::Load(content, "data/c#/animator");
        ADD_FAILURE() << "loaded";
    } catch (const engine::ContentError& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind(
                (dir_ / "data/c.json").string() + ": /animator/states/0: malformed JSON (", 0),
            0u)
            << e.what();
    }
}
