// The game's own content against the limit on how far a file may expand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/core/Content.h"
#include "tests/support/Battle.h"

namespace fs = std::filesystem;

TEST(GameContentSize, EveryTemplateAndSceneIsFarBelowTheLimit) {
    engine::Content content(support::GameContent());
    content.ValidateAll();
    std::size_t largest = 0;
    std::string which;
    const fs::path root(support::GameContent());
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        const std::string top = rel.substr(0, rel.find('/'));
        if (top == rel || top == "data" || top == "demo" || top == "sounds" || top == "fonts")
            continue;
        const std::string name = rel.substr(0, rel.size() - 5);
        const engine::Template& t = top == "scenes" ? content.Scene(std::stoi(name.substr(7)))
                                                    : *content.FindTemplate(name);
        if (t.objects() > largest) {
            largest = t.objects();
            which = rel;
        }
    }
    ASSERT_GT(largest, 0u);
    // A tenth of the limit at most (a campaign level's army, the largest, is about 4000).
    EXPECT_LT(largest * 10, engine::Content::kMaxObjects) << which << ": " << largest;
}
