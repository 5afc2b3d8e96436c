// The advert overlay in the window (SDL's offscreen video driver): the bonus button shows a
// full-screen advert with its countdown, Close at the end and, for the skippable video, Skip
// after five seconds; taps on them end it, taps anywhere else reach nothing under it, and the
// bonus is paid. Pictures of the real window are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "app/Client.h"
#include "app/driver/ScriptDriver.h"
#include "engine/adsdk/AdNetworks.h"
#include "engine/adsdk/Overlay.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Entity.h"
#include "engine/core/Prefs.h"
#include "engine/input/Input.h"
#include "engine/ui/Layout.h"

#include "tests/client/Window.h"

namespace fs = std::filesystem;
namespace adsdk = engine::adsdk;

namespace {

using Shot = clienttest::Picture;

bool Backdrop(int r, int g, int b) {
    return r < 24 && g < 24 && b < 30;
}
bool NearWhite(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}
bool AdvertSky(int r, int g, int b) {
    return std::abs(r - 41) < 14 && std::abs(g - 87) < 14 && std::abs(b - 168) < 14;
}

engine::Rect Inner(const engine::Rect& r, float share) {
    engine::Vec2 c = r.center(), half = r.size() * (share * 0.5f);
    return {c - half, c + half};
}

class AdvertOverlay : public clienttest::WindowTest {
protected:
    void SetUp() override { Open(960, 540, "advert-prefs.json"); }
};

// Where a script taps to hit the overlay's rect: its centre in reference units.
std::string TapAt(const engine::Rect& screen) {
    engine::Vec2 r = engine::Canvas::ScreenToReference(screen.center());
    return "tap " + std::to_string(r.x) + " " + std::to_string(r.y);
}

TEST_F(AdvertOverlay, TheBonusAdvertIsWatchedOrSkippedOnTheOverlayAndPays) {
    engine::World world({RAGTAG_CONTENT_DIR, 1});
    world.LoadSceneNow(0);
    std::ostringstream out, err;
    driver::ScriptDriver script(world, "advert", out, err);
    client->Drive(world, script);
    // Only the pictures are drawn: the frames between them run as fast as the game does.
    script.SetFrameHook({});
    int line = 0;
    auto run = [&](const std::string& text) {
        ASSERT_EQ(script.RunLine(text, ++line), driver::kScriptOk) << text << ": " << err.str();
    };
    auto layout = [&] {
        std::optional<adsdk::Showing> s = adsdk::CurrentShow();
        return adsdk::LayOutOverlay(s ? *s : adsdk::Showing{}, engine::Screen::width(),
                                    engine::Screen::height());
    };

    run("frames 1");
    run("wait 0.5");
    run("set Database.continueLevel 0");
    run("call Database.ChangeScene 1");
    run("frames 2");
    run("wait 1.1");
    run("expect BattleSystem.currMoney 650");
    engine::Entity* bonus = world.FindEntity("BonusButton");
    ASSERT_TRUE(bonus);
    const engine::Vec2 bonusAt = engine::UI::RectOf(*bonus).center();
    const std::string tapBonus =
        "tap " + std::to_string(bonusAt.x) + " " + std::to_string(bonusAt.y);

    // The window's networks have their adverts loaded: network one's interstitial plays.
    run(tapBonus);
    std::optional<adsdk::Showing> on = adsdk::CurrentShow();
    ASSERT_TRUE(on) << "no advert on screen after the bonus button";
    EXPECT_EQ(on->advert, adsdk::Advert::Interstitial);
    run("expect AudioManager.IsBGMOn false");
    run("wait 2");
    fs::remove("advert_playing.png");
    run("screenshot advert_playing.png");
    Shot playing;
    ASSERT_TRUE(playing.Load("advert_playing.png"));
    adsdk::OverlayLayout l = layout();
    EXPECT_FALSE(l.ended);
    EXPECT_GT(playing.Share({{0, l.progress.max.y + 2}, {l.creative.min.x - 2, l.screen.max.y}},
                            Backdrop),
              0.95f);
    // The advert's own picture covers the game, and the countdown ring stands top right.
    EXPECT_GT(playing.Share({{l.creative.min.x + 4, l.creative.max.y - l.creative.size().y * 0.15f},
                             {l.creative.min.x + l.creative.size().x * 0.15f,
                              l.creative.max.y - 20 * l.unit}},
                            AdvertSky),
              0.9f);
    EXPECT_GT(playing.Share(l.countdown, NearWhite), 0.08f);
    EXPECT_LT(playing.Share(l.countdown, NearWhite), 0.5f);  // a ring and digits, not a disc

    // Nothing under the advert takes a tap, and there is no Close before the end.
    run(tapBonus);
    run(TapAt(l.close));
    run("wait 1");
    run("expect ExternalManager.lastEffect None");
    run("expect BattleSystem.currMoney 650");
    ASSERT_TRUE(adsdk::CurrentShow());

    run("wait " + std::to_string(adsdk::kAdvertSeconds - adsdk::CurrentShow()->elapsed + 0.1f));
    fs::remove("advert_end.png");
    run("screenshot advert_end.png");
    Shot end;
    ASSERT_TRUE(end.Load("advert_end.png"));
    l = layout();
    ASSERT_TRUE(l.ended);
    EXPECT_GT(end.Share(Inner(l.close, 0.6f), NearWhite), 0.6f);  // the Close button

    // Close: the interstitial was watched, the bonus paid, and the game is back. In the window
    // network one reports from a thread of its own, and with no frame drawn a simulated second
    // can pass before that thread runs on a busy machine: the wait is long, and ends as soon
    // as the bonus is there.
    run(TapAt(l.close));
    run("until BattleSystem.currMoney 950 60");
    run("expect ExternalManager.lastEffect AddMoneySkip");
    run("expect text:InformationText Bonus!");
    run("expect AudioManager.IsBGMOn true");
    EXPECT_FALSE(adsdk::CurrentShow());
    fs::remove("advert_gone.png");
    run("screenshot advert_gone.png");
    Shot gone;
    ASSERT_TRUE(gone.Load("advert_gone.png"));
    EXPECT_LT(
        gone.Share({{0, l.progress.max.y + 2}, {l.creative.min.x - 2, l.screen.max.y}}, Backdrop),
        0.2f);

    // Without network one's interstitial the second bonus is network two's skippable video:
    // Skip is there from the start, usable after five seconds.
    run("ads 1 interstitial none");
    run("wait 2");
    run(tapBonus);
    on = adsdk::CurrentShow();
    ASSERT_TRUE(on);
    EXPECT_EQ(on->advert, adsdk::Advert::Video);
    run("wait 2");
    l = layout();
    ASSERT_TRUE(l.skipShown);
    EXPECT_FALSE(l.skipAllowed);
    run(TapAt(l.skip));
    run("wait 0.5");
    ASSERT_TRUE(adsdk::CurrentShow());
    run("wait 3");
    fs::remove("advert_skip.png");
    run("screenshot advert_skip.png");
    Shot skip;
    ASSERT_TRUE(skip.Load("advert_skip.png"));
    l = layout();
    ASSERT_TRUE(l.skipAllowed);
    EXPECT_GT(skip.Share(Inner(l.skip, 0.8f), NearWhite), 0.5f);  // lit up
    run(TapAt(l.skip));
    run("until BattleSystem.currMoney 1250 60");
    run("expect ExternalManager.lastEffect AddMoneySkip");
    run("expect Database.cheatCounter 2");
    run("expect AudioManager.IsBGMOn true");
    EXPECT_FALSE(adsdk::CurrentShow());
}

// The overlay on phones held either way and on a desktop window: everything on screen, the
// buttons apart from the advert and from each other, and large enough to hit.
TEST(AdvertOverlayLayout, FitsEveryScreenShape) {
    const std::pair<int, int> sizes[] = {{2400, 1080}, {1080, 2400}, {1280, 720}, {800, 800}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        adsdk::Showing s{adsdk::Advert::RewardedVideo, 3, adsdk::kAdvertSeconds,
                         adsdk::kSkipAfterSeconds, true};
        adsdk::OverlayLayout l = adsdk::LayOutOverlay(s, w, h);
        const engine::Rect screen{{0, 0}, {static_cast<float>(w), static_cast<float>(h)}};
        auto inside = [&](const engine::Rect& r) {
            return screen.contains(r.min) && screen.contains(r.max);
        };
        auto apart = [](const engine::Rect& a, const engine::Rect& b) {
            return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y ||
                   b.max.y <= a.min.y;
        };
        for (const engine::Rect* r : {&l.creative, &l.title, &l.close, &l.skip, &l.note})
            EXPECT_TRUE(inside(*r));
        EXPECT_TRUE(apart(l.close, l.creative) && apart(l.skip, l.creative) &&
                    apart(l.note, l.skip) && apart(l.close, l.title));
        const float shortSide = static_cast<float>(std::min(w, h));
        EXPECT_GE(l.close.size().x, shortSide * 0.08f);
        EXPECT_GE(l.skip.size().y, shortSide * 0.07f);
        EXPECT_GT(l.creative.size().x * l.creative.size().y, 0.5f * w * h);
        // Skip: shown, not yet usable; then usable; gone with Close at the end.
        EXPECT_TRUE(l.skipShown && !l.skipAllowed);
        EXPECT_FALSE(adsdk::OverlayButtonAt(l, l.skip.center()));
        s.elapsed = 6;
        l = adsdk::LayOutOverlay(s, w, h);
        EXPECT_EQ(adsdk::OverlayButtonAt(l, l.skip.center()), adsdk::PlayerEnd::Skipped);
        EXPECT_FALSE(adsdk::OverlayButtonAt(l, l.close.center()));
        EXPECT_FALSE(adsdk::OverlayButtonAt(l, l.creative.center()));
        s.elapsed = adsdk::kAdvertSeconds;
        l = adsdk::LayOutOverlay(s, w, h);
        EXPECT_FALSE(l.skipShown);
        EXPECT_EQ(adsdk::OverlayButtonAt(l, l.close.center()), adsdk::PlayerEnd::Watched);
        EXPECT_EQ(l.noteText, "Reward earned \u2605");
    }
}

}  // namespace
