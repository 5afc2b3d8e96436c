// The battle screen and the menu laid out at phone, desktop and tablet sizes, landscape and
// portrait, at a phone's DPI and a desktop's, in each state a player meets: nothing visible
// off the screen, no hidden panel showing, no two pressable widgets on top of each other or
// closer than 8 dp, every one at least 48 dp, every label fitting its box (inside its padding)
// at 12 dp or more, and the planning budgets on panels of their own that nothing covers; the
// unit card and a scrolled roster as well.
// Computed without GL: the same layout the renderer and the pointer use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/render/Font.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/RosterButtons.h"
#include "game/battle/RoundReplay.h"
#include "game/battle/Workshop.h"
#include "game/menu/StartMenu.h"
#include "game/units/Movement.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"

using namespace engine;

namespace {

struct Screenful {
    int w, h;
    float dpi;
};

struct Widget {
    std::string name;
    Rect rect;  // reference units
    bool pressable;
    bool backdrop;  // an invisible "tap the screen" area under the buttons
    const Label* label;
    float scaleY;
    bool backedLabel;  // text on a panel of its own
};

std::string PathOf(const Entity& e) {
    std::string p = e.name;
    for (const Entity* x = e.parent(); x && !x->GetComponent<Canvas>(); x = x->parent())
        p = x->name + "/" + p;
    return p;
}

template <class T>
const T* EnabledOn(const Entity& e) {
    for (auto& c : e.components())
        if (auto* t = dynamic_cast<const T*>(c.get()); t && t->enabled() && !t->isDestroyed())
            return t;
    return nullptr;
}

// Every widget the player sees: active, not faded out, not scaled to nothing, with a drawn
// image (not a clear one, nor a fully transparent tint) or a label with text.
void Collect(const Entity& e, const detail::Placement& here, float alpha,
             std::vector<Widget>* out) {
    if (!e.activeInHierarchy() || e.isDestroyed()) return;
    if (here.scale.x == 0 || here.scale.y == 0) return;
    for (auto& c : e.components())
        if (auto* g = dynamic_cast<const CanvasGroup*>(c.get()); g && g->enabled())
            alpha *= g->alpha();
    if (alpha <= 0) return;
    const Image* img = EnabledOn<Image>(e);
    const Label* label = EnabledOn<Label>(e);
    const bool pressable = (EnabledOn<Button>(e) || EnabledOn<Joystick>(e)) &&
                           UI::ReceivesPointer(e) &&
                           (!EnabledOn<Button>(e) || EnabledOn<Button>(e)->interactable);
    const bool drawn = (img && img->sprite != "clear" && img->color.a > 0) ||
                       (label && !label->text.empty() && label->color.a > 0);
    if (e.GetComponent<UIRect>() && (drawn || pressable))
        out->push_back({PathOf(e), here.rect, pressable, img && img->sprite == "clear",
                        label && !label->text.empty() ? label : nullptr, std::fabs(here.scale.y),
                        img && img->sprite == "panel" && label && !label->text.empty()});
    for (auto& ch : e.children()) {
        if (ch->GetComponent<Canvas>()) continue;
        const UIRect* r = ch->GetComponent<UIRect>();
        Collect(*ch, r ? detail::PlaceChild(here, *r) : here, alpha, out);
    }
}

std::vector<Widget> Visible(const World& world) {
    std::vector<Widget> out;
    for (const Canvas* c : Canvas::InDrawingOrder(world))
        Collect(c->entity(), detail::CanvasPlacement(), 1, &out);
    return out;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

float Gap(const Rect& a, const Rect& b) {
    const float dx = std::max({0.0f, b.min.x - a.max.x, a.min.x - b.max.x});
    const float dy = std::max({0.0f, b.min.y - a.max.y, a.min.y - b.max.y});
    return std::max(dx, dy);  // apart along one axis at least
}

// The planning screen's budget labels, blue and red text over the field: each on a panel of
// its own, and nothing else on the screen covering that panel.
void ExpectBudgetsReadable(const World& world, const std::string& state) {
    const std::vector<Widget> all = Visible(world);
    for (const char* name : {"TopParent/ArmyWorthText", "TopParent/EnemyWorthText"}) {
        const auto w =
            std::find_if(all.begin(), all.end(), [&](const Widget& x) { return x.name == name; });
        ASSERT_TRUE(w != all.end()) << state << ": " << name << " does not show";
        EXPECT_TRUE(w->backedLabel) << state << ": " << name << " is not on a panel";
        for (const Widget& o : all) {
            if (&o == &*w || o.backdrop || o.name.rfind(w->name + "/", 0) == 0) continue;
            EXPECT_FALSE(Overlap(w->rect, o.rect)) << state << ": " << o.name << " covers " << name;
        }
    }
}

class UiLayout : public ::testing::TestWithParam<Screenful> {
protected:
    void SetUp() override {
        Audio::Install(MakeNullAudioBackend());
        std::string error;
        ASSERT_TRUE(font_.Load(Font::DefaultPath(), &error)) << error;
        Screen::SetSize(GetParam().w, GetParam().h);
        Screen::SetDpi(GetParam().dpi);
        // Every decided round offers "Watch again" and "Save replay", as the game's recorder
        // does for every round it keeps: the result panel is laid out with them.
        game::SetReplayActions({[](const game::BattleSystem&) { return true; }, nullptr, nullptr});
    }
    void TearDown() override {
        world_.reset();
        game::SetReplayActions({});
        Screen::SetSize(1920, 1080);
        Screen::SetDpi(96);
        Audio::Install(nullptr);
    }

    // Screen pixels to dp at this DPI, from reference units.
    float Dp(float reference) const {
        return reference * Canvas::scaleFactor() * 160 / GetParam().dpi;
    }

    // Checks everything on screen now; `state` names it in the failures.
    // `hidden`: panels that must be off the screen in this state, whole subtrees.
    void Check(const std::string& state, const std::vector<std::string>& hidden) {
        const Rect screen = Canvas::ScreenRect();
        const std::vector<Widget> all = Visible(*world_);
        ASSERT_FALSE(all.empty()) << state;
        const float eps = 0.5f;
        std::vector<const Widget*> pressable;
        for (const Widget& w : all) {
            // Slid wholly off the screen is hidden; no pointer reaches it either.
            if (!Overlap(w.rect, screen)) continue;
            for (const std::string& h : hidden)
                EXPECT_FALSE(w.name == h || w.name.rfind(h + "/", 0) == 0)
                    << state << ": " << w.name << " shows, but its panel is hidden";
            EXPECT_TRUE(w.rect.min.x >= screen.min.x - eps && w.rect.min.y >= screen.min.y - eps &&
                        w.rect.max.x <= screen.max.x + eps && w.rect.max.y <= screen.max.y + eps)
                << state << ": " << w.name << " is off the screen";
            if (w.pressable) {
                if (!w.backdrop) pressable.push_back(&w);
                EXPECT_GE(Dp(std::min(w.rect.size().x, w.rect.size().y)), 48 - 1e-3f)
                    << state << ": " << w.name << " is too small to touch";
            }
            if (w.label) {
                const float px = w.label->fontSize * w.scaleY * Canvas::scaleFactor();
                // The text's box is inside the label's padding, as the renderer draws it.
                const Vec2 box = (w.rect.size() - Vec2{2, 2} * (w.label->padding * w.scaleY)) *
                                 Canvas::scaleFactor();
                const float fitted = font_.FitSize(w.label->text, px, box);
                EXPECT_GE(fitted * 160 / GetParam().dpi, 12 - 1e-3f)
                    << state << ": '" << w.label->text << "' (" << w.name
                    << ") does not fit its box at 12 dp";
            }
        }
        // A press goes to the topmost receiver: what lies under a backdrop that covers the
        // whole screen (a modal card's "tap beside it") takes none, wherever it stands.
        std::size_t covered = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].pressable && all[i].backdrop && all[i].rect.min.x <= screen.min.x + eps &&
                all[i].rect.min.y <= screen.min.y + eps &&
                all[i].rect.max.x >= screen.max.x - eps && all[i].rect.max.y >= screen.max.y - eps)
                covered = i;
        std::erase_if(pressable, [&](const Widget* w) { return w < &all[covered]; });
        for (std::size_t i = 0; i < pressable.size(); ++i)
            for (std::size_t j = i + 1; j < pressable.size(); ++j) {
                const Widget& a = *pressable[i];
                const Widget& b = *pressable[j];
                EXPECT_FALSE(Overlap(a.rect, b.rect))
                    << state << ": " << a.name << " and " << b.name << " overlap";
                if (!Overlap(a.rect, b.rect)) {
                    EXPECT_GE(Dp(Gap(a.rect, b.rect)), 8 - 1e-3f)
                        << state << ": " << a.name << " and " << b.name << " are too close";
                }
            }
    }

    Font font_;
    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
};

TEST_P(UiLayout, MenuPlanningBattleAndResultFitTheScreen) {
    world_ = std::make_unique<World>(WorldOptions{support::GameContent(), 3});
    world_->LoadSceneNow(0);
    support::Seconds(*world_, 1);
    Check("menu", {});
    game::StartMenu* menu = world_->FindObjectOfType<game::StartMenu>();
    ASSERT_TRUE(menu);
    using Op = void (game::StartMenu::*)();
    struct Panel {
        const char* name;
        Op open, back;
    };
    const Panel panels[] = {
        {"level selection", &game::StartMenu::GoToLevelSelection, &game::StartMenu::GoToButtons},
        {"sandbox scenes", &game::StartMenu::GoToSandbox, &game::StartMenu::GoToButtonsSandbox},
        {"settings", &game::StartMenu::GoToSettings, &game::StartMenu::GoToButtonsSettings},
        {"tutorial", &game::StartMenu::GoToTutorial, &game::StartMenu::GoToButtonsTutorial},
    };
    for (const Panel& p : panels) {
        (menu->*p.open)();
        support::Seconds(*world_, 1);
        Check(p.name, {"ButtonParent"});
        (menu->*p.back)();
        support::Seconds(*world_, 1);
    }

    world_.reset();  // one world at a time, as the game runs
    world_ = std::make_unique<World>(WorldOptions{support::GameContent(), 3});
    support::BattleMode mode;
    mode.endless = true;
    game::BattleSystem* battle = support::EnterBattle(*world_, 1, mode);
    ASSERT_TRUE(battle);
    support::Seconds(*world_, 1.5f);
    Check("planning", {"ButtonEscape", "ZoomParentButton", "BacktoPlan", "EndTopParent",
                       "EndBotParent", "FinaltitleBotParent", "EndlessLosePanel"});
    ExpectBudgetsReadable(*world_, "planning");

    // The unit card over the planning screen, and the roster scrolled to its end.
    game::RosterButtons* roster = world_->FindObjectOfType<game::RosterButtons>();
    ASSERT_TRUE(roster);
    roster->ShowUnitCard(static_cast<int>(battle->_prefabs.size()) - 1);
    support::Frames(*world_, 2);
    Check("unit card", {"ButtonEscape", "ZoomParentButton", "BacktoPlan", "EndTopParent",
                        "EndBotParent", "FinaltitleBotParent", "EndlessLosePanel"});
    roster->CloseUnitCard();
    roster->ScrollTo(static_cast<int>(battle->_prefabs.size()) - 1);
    support::Frames(*world_, 2);
    Check("planning, roster scrolled",
          {"ButtonEscape", "ZoomParentButton", "BacktoPlan", "EndTopParent", "EndBotParent",
           "FinaltitleBotParent", "EndlessLosePanel", "UnitCard"});
    ExpectBudgetsReadable(*world_, "planning, roster scrolled");
    roster->ScrollTo(0);
    support::Frames(*world_, 2);

    game::Movement* blue = support::Place(*world_, *battle, 0, {0, 0, -8});
    ASSERT_TRUE(blue);
    support::StartBattle(*battle);
    support::Seconds(*world_, 1.5f);
    Check("battle", {"TopParent", "BotParent", "BacktoPlan", "EndTopParent", "EndBotParent",
                     "FinaltitleBotParent", "EndlessLosePanel"});

    // A lost round (no advert ready: no continue offer): its result and prompt, then the tap
    // that ends the run.
    blue->health = 0;
    blue->CheckDeath();
    support::Seconds(*world_, 1.5f);
    ASSERT_TRUE(battle->IsRoundFinished);
    ASSERT_TRUE(world_->FindEntity("WatchAgainButton"));
    EXPECT_TRUE(world_->FindEntity("WatchAgainButton")->activeInHierarchy());
    Check("result",
          {"TopParent", "BotParent", "BacktoPlan", "FinaltitleBotParent", "EndlessLosePanel"});
    battle->Continue();
    support::Seconds(*world_, 1.5f);
    Check("endless result",
          {"TopParent", "BotParent", "BacktoPlan", "EndBotParent", "FinaltitleBotParent"});
    // The best-score badge says what it is.
    EXPECT_EQ(battle->beatHighscoreText ? battle->beatHighscoreText->text : "",
              "New best! Round 1");
}

// The sandbox's planning with its own buttons (set-ups, workshop), and the workshop open over
// it, a unit of the player's own in the roster.
TEST_P(UiLayout, SandboxPlanningAndTheWorkshopFitTheScreen) {
    world_ = std::make_unique<World>(WorldOptions{support::GameContent(), 3});
    game::BattleSystem* battle = support::EnterBattle(*world_, 1, {.sandbox = true});
    ASSERT_TRUE(battle);
    support::Seconds(*world_, 1.5f);
    Check("sandbox planning",
          {"ButtonEscape", "ZoomParentButton", "BacktoPlan", "EndTopParent", "EndBotParent",
           "FinaltitleBotParent", "EndlessLosePanel", "WorkshopSheet", "SetupSheet"});
    ExpectBudgetsReadable(*world_, "sandbox planning");
    game::Workshop* workshop = world_->FindObjectOfType<game::Workshop>();
    ASSERT_TRUE(workshop);
    workshop->Open();
    support::Frames(*world_, 2);
    ASSERT_TRUE(workshop->IsOpen());
    Check("workshop",
          {"ButtonEscape", "ZoomParentButton", "BacktoPlan", "EndTopParent", "EndBotParent",
           "FinaltitleBotParent", "EndlessLosePanel", "SetupSheet", "WorkshopButton"});
    workshop->Close();
    support::Frames(*world_, 2);

    // A decided sandbox round: every result button at once (continue, retry, stats, watch
    // again, save replay).
    game::Movement* blue = support::Place(*world_, *battle, 0, {0, 0, -8});
    game::Movement* red = support::Place(*world_, *battle, 0, {0, 0, 8});
    ASSERT_TRUE(blue && red);
    support::StartBattle(*battle);
    support::Seconds(*world_, 0.5f);
    red->health = 0;
    red->CheckDeath();
    support::Seconds(*world_, 1.5f);
    ASSERT_TRUE(battle->IsRoundFinished);
    for (const char* button : {"ButtonRetry", "WatchAgainButton", "SaveReplayButton"}) {
        ASSERT_TRUE(world_->FindEntity(button)) << button;
        EXPECT_TRUE(world_->FindEntity(button)->activeInHierarchy()) << button;
    }
    Check("sandbox result", {"TopParent", "BotParent", "BacktoPlan", "FinaltitleBotParent",
                             "EndlessLosePanel", "WorkshopSheet", "SetupSheet"});
}

std::string Name(const ::testing::TestParamInfo<Screenful>& info) {
    std::ostringstream s;
    s << info.param.w << "x" << info.param.h << "at" << static_cast<int>(info.param.dpi);
    return s.str();
}

INSTANTIATE_TEST_SUITE_P(Screens, UiLayout,
                         ::testing::Values(Screenful{1280, 720, 96}, Screenful{1920, 1080, 96},
                                           Screenful{2400, 1080, 96}, Screenful{1080, 2400, 96},
                                           Screenful{2732, 2048, 96}, Screenful{800, 600, 96},
                                           Screenful{1080, 2400, 420}, Screenful{2732, 2048, 420},
                                           Screenful{2400, 1080, 420}, Screenful{1920, 1080, 420}),
                         Name);

}  // namespace
