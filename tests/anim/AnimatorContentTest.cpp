/*
 * Checks that faults in animator content are reported with the right file, JSON path and reason,
 * and that good content loads. SetUp builds two good documents in memory and an empty pair of
 * folders. Each table row then patches a copy of the documents, Load writes both files and loads
 * the template, and the message that comes back is compared with the row. Since base_ is not
 * changed after SetUp, rows depend neither on each other nor on their order. The last test takes
 * the JSON example out of the comment in Animator.h and loads it through the same folders.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/core/Content.h"
#include "tests/support/ContentErrors.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Each case edits (by JSON patch) a pair of good files, then loads the template:
//   "/t": units/T.json, an arm with an Animator whose controller is written inline;
//   "/r": rigs/r.json, the same controller under "animator", for "rigs/r#/animator".
class AnimatorContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("ragtag-anim-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "units");
        fs::create_directories(dir_ / "rigs");
        // Starting from the real test rig means the indexes and names in the table refer to
        // arm.json: reordering its clips, states, transitions or parameters breaks rows here.
        std::ifstream in(fs::path(RAGTAG_TEST_CONTENT_DIR) / "anim" / "rigs" / "arm.json");
        Json controller = Json::parse(in).at("animator");
        base_ = Json::object();
        // The controller is stored twice by value, so a patch under "/t" leaves the one under "/r"
        // good, and the other way round.
        base_["t"] = Arm({{"type", "Animator"}, {"controller", controller}});
        base_["r"] = Json::object();
        base_["r"]["animator"] = controller;
    }
    // Removes the whole folder, so the next test in this process, which gets the same name, starts
    // empty.
    void TearDown() override { fs::remove_all(dir_); }

    // The arm the test content animates, with one component.
    static Json Arm(Json component) {
        // Curves name their bones, so these names must match the rig's; the rows with 'Elbow' fail
        // because no entity here has that name.
        Json arm = Json::parse(R"({ "name": "Arm", "children": [ { "name": "UpperArm", "children": [
            { "name": "Forearm", "children": [ { "name": "Hand" } ] } ] } ] })");
        arm["components"] = Json::array({std::move(component)});
        return arm;
    }

    // The ContentError message, or "" when the template loads.
    std::string Load(const char* patch) {
        // patch() returns a changed copy and leaves base_ alone. It throws when a path to replace
        // or remove does not exist, so a mistyped row stops the test instead of passing unnoticed.
        Json files = base_.patch(Json::parse(patch));
        // Both files are rewritten for every row, so nothing of the row before remains. Each
        // stream is a temporary that closes at the end of its statement, which puts the text on
        // disk before the load below.
        std::ofstream(dir_ / "units" / "T.json") << files.at("t").dump(2);
        std::ofstream(dir_ / "rigs" / "r.json") << files.at("r").dump(2);
        return support::LoadError(dir_.string(), "units/T");
    }
    // Builds the path from the same dir_ that Load passes on, because the message is compared with
    // it letter by letter. Anything but 't' gives the rig file.
    std::string File(char which) const {
        return (dir_ / (which == 't' ? "units/T.json" : "rigs/r.json")).string();
    }

    fs::path dir_;
    // The good documents, under the keys "t" and "r"; these keys are the first step of each patch
    // path.
    Json base_;
};

TEST_F(AnimatorContentTest, FaultsNameTheFileAndTheJsonPath) {
    struct Case {
        const char* patch;
        char file;          // 't' or 'r'; 0: it loads
        const char* where;  // the JSON path in that file
        const char* reason;
    };
// Macros, because only literals join at compile time: CTRL between two raw strings gives a path
// such as "/t/components/0/controller/transitions/0/to".
#define CTRL "/t/components/0/controller"
// One patch operation without the brackets around it, so that a row can put "[" before it and
// further operations after it. It makes the component use the rig file in place of its inline
// controller.
#define SHARED R"({ "op": "replace", "path": ")" CTRL R"(", "value": "rigs/r#/animator" })"
    // The expected path lacks the "/t" or "/r" of the patch, since each document is the root of
    // its own file. A missing member is reported at the path it would have had, as with "to". With
    // a shared controller most faults are placed in the rig file, but an unknown bone is placed at
    // the component in T.json, because it depends on the entity that uses the rig; the path inside
    // the rig then appears in the reason. The rows with "move" make the controller the whole rig
    // file, named without '#'.
    const Case cases[] = {
        {R"([{ "op": "replace", "path": ")" CTRL R"(/transitions/0/to", "value": "jump" }])", 't',
         "/components/0/controller/transitions/0/to", "there is no state 'jump'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/transitions/2/from", "value": "swim" }])", 't',
         "/components/0/controller/transitions/2/from", "there is no state 'swim'"},
        {R"([{ "op": "remove", "path": ")" CTRL R"(/transitions/2/to" }])", 't',
         "/components/0/controller/transitions/2/to", "a transition needs \"to\""},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/transitions/1/when", "value": [] }])", 't',
         "/components/0/controller/transitions/1", "needs \"when\" or \"atEnd\""},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/transitions/2/when/0", "value": "Run" }])",
         't', "/components/0/controller/transitions/2/when/0", "there is no parameter 'Run'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/transitions/0/when/0", "value": "!Attack" }])",
         't', "/components/0/controller/transitions/0/when/0", "cannot be negated"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/transitions/0/duration", "value": -1 }])", 't',
         "/components/0/controller/transitions/0/duration", "must not be negative"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/clips/0/curves", "value": [] }])", 't',
         "/components/0/controller/clips/0/curves", "clip 'idle' has no keys"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/clips/1/curves/0/keys", "value": [] }])", 't',
         "/components/0/controller/clips/1/curves/0/keys", "has no keys for bone 'UpperArm'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/clips/1/curves/0/keys/1/time", "value": 0 }])",
         't', "/components/0/controller/clips/1/curves/0/keys/1/time",
         "key times must increase (0 after 0)"},
        {R"([{ "op": "replace", "path": ")" CTRL
         R"(/clips/1/curves/0/keys/2/time", "value": 0.25 }])",
         't', "/components/0/controller/clips/1/curves/0/keys/2/time",
         "key times must increase (0.25 after 0.5)"},
        {R"([{ "op": "replace", "path": ")" CTRL
         R"(/clips/0/curves/0/keys/0/time", "value": -1 }])",
         't', "/components/0/controller/clips/0/curves/0/keys/0/time",
         "a number of seconds from 0"},
        {R"([{ "op": "replace", "path": ")" CTRL
         R"(/clips/0/curves/0/keys/0/rotation", "value": [1, 2] }])",
         't', "/components/0/controller/clips/0/curves/0/keys/0/rotation",
         "expected a list of 3 numbers"},
        {R"([{ "op": "add", "path": ")" CTRL R"(/clips/0/lop", "value": true }])", 't',
         "/components/0/controller/clips/0/lop", "unknown field 'lop' of AnimClip"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/clips/1/name", "value": "idle" }])", 't',
         "/components/0/controller/clips/1/name", "a second clip named 'idle'"},
        {R"([{ "op": "replace", "path": ")" CTRL
         R"(/clips/1/curves/1/bone", "value": "UpperArm" }])",
         't', "/components/0/controller/clips/1/curves/1/bone", "second curve in clip 'walk'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/clips/1/curves/1/bone", "value": "Elbow" }])",
         't', "/components/0/controller/clips/1/curves/1/bone",
         "clip 'walk' animates bone 'Elbow', which is neither this entity nor under it"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/states/2/clip", "value": "dance" }])", 't',
         "/components/0/controller/states/2/clip", "there is no clip 'dance'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/states/3/name", "value": "wave" }])", 't',
         "/components/0/controller/states/3/name", "there is no clip 'wave'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/states/1/name", "value": "idle" }])", 't',
         "/components/0/controller/states/1/name", "a second state named 'idle'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/states", "value": [] }])", 't',
         "/components/0/controller/states", "at least one state"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/default", "value": "sleep" }])", 't',
         "/components/0/controller/default", "there is no state 'sleep'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/parameters/0/type", "value": "Float" }])", 't',
         "/components/0/controller/parameters/0/type", "'Float' is not a AnimParameterType"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(/parameters/2/name", "value": "Walk" }])", 't',
         "/components/0/controller/parameters/2/name", "a second parameter named 'Walk'"},
        {R"([{ "op": "add", "path": "/t/components/0/speed", "value": -1 }])", 't',
         "/components/0/speed", "must not be negative"},
        {R"([{ "op": "remove", "path": ")" CTRL R"(" }])", 't', "/components/0/controller",
         "an Animator needs a controller"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": 3 }])", 't',
         "/components/0/controller", "expected a controller"},
        // A controller in a data file: faults of the path at the component, inside it in the file.
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": "rigs/none#/animator" }])", 't',
         "/components/0/controller", "no data file 'rigs/none'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": "rigs/r#/animatr" }])", 't',
         "/components/0/controller", "r.json has no '/animatr'"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": "rigs/r#animator" }])", 't',
         "/components/0/controller", "must be a JSON pointer"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": "../r" }])", 't',
         "/components/0/controller", "is not a valid data file path"},
        {"[" SHARED
         R"(, { "op": "replace", "path": "/r/animator/transitions/0/to", "value": "jump" }])",
         'r', "/animator/transitions/0/to", "there is no state 'jump'"},
        {"[" SHARED
         R"(, { "op": "replace", "path": "/r/animator/clips/0/curves/0/keys/1/time", "value": 0 }])",
         'r', "/animator/clips/0/curves/0/keys/1/time", "key times must increase"},
        {"[" SHARED
         R"(, { "op": "replace", "path": "/r/animator/clips/1/curves/1/bone", "value": "Elbow" }])",
         't', "/components/0/controller", "/animator/clips/1/curves/1/bone)"},
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": "rigs/r" },
             { "op": "move", "from": "/r/animator", "path": "/r" },
             { "op": "add", "path": "/r/states/0/clip", "value": "dance" }])",
         'r', "/states/0/clip", "there is no clip 'dance'"},
        // Good ones load.
        {"[]", 0, "", ""},
        {"[" SHARED "]", 0, "", ""},
        {R"([{ "op": "replace", "path": ")" CTRL R"(", "value": "rigs/r" },
             { "op": "move", "from": "/r/animator", "path": "/r" }])",
         0, "", ""},
        {R"([{ "op": "remove", "path": "/t/children" }])", 0, "", ""},  // skeleton built later
    };
#undef SHARED
#undef CTRL
    // The checks in this loop do not stop it, so one run shows each row that is wrong, with its
    // patch to tell them apart.
    for (const Case& c : cases) {
        std::string got = Load(c.patch);
        // Rows that should load expect the empty message, and File has no meaning for them.
        if (!c.file) {
            EXPECT_EQ(got, "") << c.patch;
            continue;
        }
        // A message reads file, path, reason. The first row wants ".../units/T.json:
        // /components/0/controller/transitions/0/to: " at its start.
        std::string want = File(c.file) + ": " + c.where + ": ";
        // rfind from position 0 tests for a prefix. The closing ": " makes the path exact: a fault
        // reported at "/transitions/1/when" does not pass for "/transitions/1".
        EXPECT_EQ(got.rfind(want, 0), 0u) << c.patch << "\n  got: " << got << "\n  want: " << want;
        // The reason may stand anywhere in the message, so the wording around it is free to
        // change.
        EXPECT_NE(got.find(c.reason), std::string::npos) << c.patch << "\n  got: " << got;
    }
}

// The documented example loads as written, on the arm it describes.
TEST_F(AnimatorContentTest, TheHeaderExampleLoads) {
    // Reads the header from the source tree, two levels above the test content, so the tree must
    // be there when the test runs.
    std::ifstream in(fs::path(RAGTAG_TEST_CONTENT_DIR) / ".." / ".." / "engine" / "anim" /
                     "Animator.h");
    // Stops here if the header cannot be opened; otherwise the failure would show up later as a
    // parse error on empty text.
    ASSERT_TRUE(in);
    std::string text, line;
    bool inExample = false;
    while (std::getline(in, line)) {
        // The example is found by its exact opening, spaces included; laying that line out
        // differently in the header makes this test fail.
        if (line.rfind("//   { \"type\": \"Animator\"", 0) == 0) inExample = true;
        if (!inExample) continue;
        // The example ends at the first line that is not a comment, or at a bare "//". Prose that
        // follows it without such a gap would be taken in and break the parse.
        if (line.rfind("//", 0) != 0 || line.size() <= 2) break;
        // Only the two slashes are cut off; the indent that stays means nothing to JSON.
        text += line.substr(2) + "\n";
    }
    Json component = Json::parse(text);
    // Only the unit file is written, so the example has to carry its controller inline.
    std::ofstream(dir_ / "units" / "T.json") << Arm(component).dump();
    // Content is used directly rather than through Load, because the loaded template itself is
    // examined below.
    engine::Content content(dir_.string());
    const engine::Template* t = content.FindTemplate("units/T");
    ASSERT_NE(t, nullptr);
    // The component is read from the template's root, so no world or spawned copy is needed.
    auto* a = t->root().GetComponent<engine::Animator>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->controller->states.size(), 3u);
    // Comparing the vectors checks the order of the bones as well as their names.
    EXPECT_EQ(a->controller->bones, (std::vector<std::string>{"UpperArm", "Forearm", "Hand"}));
}

}  // namespace
