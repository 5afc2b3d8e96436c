// Content that is small as text but large once expanded, and where content is read from.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "tests/support/ContentErrors.h"

using namespace engine;

namespace {

// things/<name>0 .. <name><levels>: level 0 is one entity with `components` Probes (CoreTest's
// component type), every level above it holds `fanOut` copies of the level below.
void WriteChain(const support::ScratchContent& dir, const std::string& name, int levels, int fanOut,
                int components) {
    std::string leaf = R"({"name": ")" + name + R"(0", "components": [)";
    for (int i = 0; i < components; ++i)
        leaf += std::string(i ? ", " : "") + R"({"type": "Probe"})";
    dir.Write("things/" + name + "0.json", leaf + "]}");
    for (int level = 1; level <= levels; ++level) {
        std::string text = R"({"name": ")" + name + std::to_string(level) + R"(", "children": [)";
        for (int i = 0; i < fanOut; ++i)
            text += std::string(i ? ", " : "") + R"({"template": "things/)" + name +
                    std::to_string(level - 1) + R"("})";
        dir.Write("things/" + name + std::to_string(level) + ".json", text + "]}");
    }
}

}  // namespace

// Ten copies of a template of ten copies, a few levels deep, is a few hundred bytes of text; the
// expansion is counted from the templates already checked (each knows its own size), and the
// file refused before the copy that crosses the limit is made. The deep case would be about ten
// billion entities if built; the others show the count at sizes a test can afford to build.
TEST(ContentLimits, AFileThatExpandsPastTheLimitIsRefusedWhereItCrossesIt) {
    struct Case {
        const char* what;
        const char* file;  // the file that is loaded (things/...) or "scene"
        const char* text;  // its text (empty: it is one of the chain)
        const char* expected;
    };
    const Case cases[] = {
        // L5 is 111111 entities; the second copy of it crosses 200000.
        {"two copies of a large template", "things/Two", R"({"children": [
            {"template": "things/L5"}, {"template": "things/L5"}]})",
         "things/Two.json: /children/1/template: expands to more than 200000 entities"},
        // Ten levels of ten: refused in the sixth level, where the count first crosses.
        {"ten levels of ten copies", "things/L10", "",
         "things/L6.json: /children/1/template: expands to more than 200000 entities"},
        // C4 is 11111 entities and 101111 objects: components count as well.
        {"copies of components", "things/TwoC", R"({"children": [
            {"template": "things/C4"}, {"template": "things/C4"}]})",
         "things/TwoC.json: /children/1/template: expands to more than 200000 entities"},
        // A scene counts its roots together.
        {"a scene's roots", "scene", R"({"entities": [
            {"name": "A", "children": [{"template": "things/L5"}]},
            {"name": "B", "children": [{"template": "things/L5"}]}]})",
         "scenes/0.json: /entities/1/children/0/template: expands to more than 200000"},
    };
    support::ScratchContent dir;
    WriteChain(dir, "L", 10, 10, 0);
    WriteChain(dir, "C", 4, 10, 9);
    for (const Case& c : cases) {
        const std::string file = c.file;
        std::string error;
        if (file == "scene") {
            dir.Write("scenes/0.json", c.text);
            Content content(dir.dir());
            try {
                content.Scene(0);
            } catch (const ContentError& e) {
                error = e.what();
            }
        } else {
            if (*c.text) dir.Write(file + ".json", c.text);
            error = support::LoadError(dir.dir(), file);
        }
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << "\n  got: " << error;
    }
}

TEST(ContentLimits, ALargeTemplateWithinTheLimitLoadsAndKnowsItsSize) {
    support::ScratchContent dir;
    WriteChain(dir, "L", 5, 10, 0);
    WriteChain(dir, "C", 3, 10, 9);
    Content content(dir.dir());
    const Template* l5 = content.FindTemplate("things/L5");
    ASSERT_NE(l5, nullptr);
    EXPECT_EQ(l5->objects(), 111111u);
    EXPECT_EQ(l5->root().children().size(), 10u);
    const Template* c3 = content.FindTemplate("things/C3");
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->objects(), 1u + 10 * (1 + 10 * (1 + 10 * 10)));
}

// A folder's name is taken as given; an overlay of several folders is a list, never a name
// split at ':'.
TEST(ContentFolders, AFolderNameWithAColonIsOneFolder) {
    support::ScratchContent dir;
    dir.Write("a:b/things/T.json", R"({"name": "T"})");
    const std::string named = dir.dir() + "/a:b";
    Content content(named);
    EXPECT_EQ(content.dir(), named);
    ASSERT_NE(content.FindTemplate("things/T"), nullptr);

    World world({named, 0});
    ASSERT_NE(world.content(), nullptr);
    EXPECT_NE(world.content()->FindTemplate("things/T"), nullptr);

    // The overlay, said as a list: the first folder that has a file wins.
    support::ScratchContent under;
    under.Write("things/T.json", R"({"name": "Hidden"})");
    under.Write("things/U.json", R"({"name": "U"})");
    Content overlay({named, under.dir()});
    ASSERT_NE(overlay.FindTemplate("things/T"), nullptr);
    EXPECT_EQ(overlay.FindTemplate("things/T")->root().name, "T");
    ASSERT_NE(overlay.FindTemplate("things/U"), nullptr);
}
