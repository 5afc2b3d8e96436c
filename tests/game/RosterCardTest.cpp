// The roster's cards and the unit card, laid out headless as the game does: what the cards and
// the unit card say comes from the unit templates; a long press opens the unit card and a drag
// scrolls a roster that does not fit, neither of them choosing a unit; cards the money does not
// reach are greyed; every card shows its own unit's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "engine/audio/AudioBackend.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/render/Pictures.h"
#include "engine/render/UiDraw.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/RosterButtons.h"
#include "game/units/Movement.h"
#include "game/weapons/WeaponParent.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"

using namespace engine;

namespace {

class RosterCard : public ::testing::Test {
protected:
    void SetUp() override {
        Audio::Install(MakeNullAudioBackend());
        Screen::SetSize(1920, 1080);
        Screen::SetDpi(96);
        world_ = std::make_unique<World>(WorldOptions{support::GameContent(), 3});
        battle_ = support::EnterBattle(*world_, 1, {});
        ASSERT_TRUE(battle_);
        support::Seconds(*world_, 1.5f);
        roster_ = world_->FindObjectOfType<game::RosterButtons>();
        ASSERT_TRUE(roster_);
    }
    void TearDown() override {
        world_.reset();
        Screen::SetSize(1920, 1080);
        Screen::SetDpi(96);
        Audio::Install(nullptr);
    }

    Entity* Find(const std::string& name) const { return world_->FindEntity(name, true); }
    std::string Text(const std::string& path) const {
        Entity* e = roster_->unitCard.get();
        std::size_t at = 0;
        while (e) {
            const std::size_t slash = path.find('/', at);
            e = e->FindChild(path.substr(at, slash == std::string::npos ? slash : slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        const Label* l = e ? e->GetComponent<Label>() : nullptr;
        return l ? l->text : "(none)";
    }
    // The screen point at the middle of a widget.
    Vec2 ScreenCentre(const Entity& e) const {
        return Canvas::ReferenceToScreen(UI::RectOf(e).center());
    }

    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
    game::BattleSystem* battle_ = nullptr;
    game::RosterButtons* roster_ = nullptr;
};

TEST_F(RosterCard, UnitCardReadsTheTemplate) {
    const int titan = support::RosterIndex(*battle_, "units/Titan");
    ASSERT_GE(titan, 0);
    Entity& stored = battle_->_prefabs[static_cast<std::size_t>(titan)].tpl->root();
    auto* stats = stored.GetComponent<game::Movement>();
    ASSERT_TRUE(stats && stats->weaponScript);
    // Changed in the template only: the card follows, with nothing written down twice.
    stats->health = 1234;
    stats->moveSpeed = 77;
    stats->minimumCombatDistance = 4.5f;
    stats->GetTarget = game::Target::Furthest;
    stats->weaponScript->weaponDamage = 66;
    stats->weaponScript->CooldownDuration = 1.75f;
    roster_->ShowUnitCard(titan);
    ASSERT_TRUE(roster_->unitCard && roster_->unitCard->activeInHierarchy());
    EXPECT_EQ(Text("Panel/Name"), "Titan");
    EXPECT_EQ(Text("Panel/Health"), "Health: 1234");
    EXPECT_EQ(Text("Panel/Damage"), "Damage: 66");
    EXPECT_EQ(Text("Panel/Interval"), "Attacks every 1.75 s");
    EXPECT_EQ(Text("Panel/Range"), "Range: 4.5 m (melee)");
    EXPECT_EQ(Text("Panel/Speed"), "Walking speed: 77");
    EXPECT_EQ(Text("Panel/Targets"), "Targets: the furthest enemy");
    EXPECT_EQ(Text("Panel/Ability"), "Special: none");
    stats->health = 99;
    roster_->ShowUnitCard(titan);  // opened again: read again
    EXPECT_EQ(Text("Panel/Health"), "Health: 99");

    // Every unit's card has every line, and an ability of its own where it has one.
    for (std::size_t i = 0; i < battle_->_prefabs.size(); ++i) {
        const game::UnitCardText t = game::DescribeUnit(battle_->_prefabs[i].tpl->root());
        for (const std::string* line : {&t.name, &t.description, &t.health, &t.damage, &t.interval,
                                        &t.range, &t.speed, &t.targets, &t.ability})
            EXPECT_FALSE(line->empty()) << battle_->_prefabs[i].path;
    }
    const int spear = support::RosterIndex(*battle_, "units/Spearman");
    EXPECT_EQ(
        game::DescribeUnit(battle_->_prefabs[static_cast<std::size_t>(spear)].tpl->root()).ability,
        "Special: Thrown spears that stick");

    roster_->CloseUnitCard();
    EXPECT_FALSE(roster_->unitCard->activeInHierarchy());
    EXPECT_EQ(roster_->shownCard(), -1);

    // Left open when the battle starts, it goes with the planning screen.
    ASSERT_TRUE(support::Place(*world_, *battle_, spear, {0, 0, -8}));
    roster_->ShowUnitCard(titan);
    support::StartBattle(*battle_);
    support::Frames(*world_, 2);
    EXPECT_FALSE(roster_->unitCard->activeInHierarchy());
}

TEST_F(RosterCard, LongPressOpensTheCardAndATapChooses) {
    Entity* card = Find("UnitButton2");
    ASSERT_TRUE(card && card->activeInHierarchy());
    const Vec2 at = ScreenCentre(*card);
    // A tap: the unit is chosen, no card.
    Input::QueueTouch(1, at, true);
    support::Frames(*world_, 2);
    Input::QueueTouch(1, at, false);
    support::Frames(*world_, 2);
    EXPECT_EQ(battle_->ChosenIndex(), 2);
    EXPECT_EQ(roster_->shownCard(), -1);

    // Held: the card of that unit, and the release chooses nothing.
    Entity* other = Find("UnitButton4");
    ASSERT_TRUE(other);
    const Vec2 there = ScreenCentre(*other);
    Input::QueueTouch(2, there, true);
    support::Seconds(*world_, 0.7f);
    EXPECT_EQ(roster_->shownCard(), 4);
    Input::QueueTouch(2, there, false);
    support::Frames(*world_, 2);
    EXPECT_EQ(battle_->ChosenIndex(), 2);
    EXPECT_EQ(roster_->shownCard(), 4);
    // A tap beside the panel closes it and places nothing.
    const std::size_t placed = battle_->Team1Stats.size();
    Input::QueueTouch(3, {20, static_cast<float>(Screen::height()) * 0.6f}, true);
    support::Frames(*world_, 2);
    Input::QueueTouch(3, {20, static_cast<float>(Screen::height()) * 0.6f}, false);
    support::Frames(*world_, 2);
    EXPECT_EQ(roster_->shownCard(), -1);
    EXPECT_EQ(battle_->Team1Stats.size(), placed);
}

TEST_F(RosterCard, TheMouseOpensTheCardByItsInfoCorner) {
    Entity* card = Find("UnitButton1");
    Entity* info = card ? card->FindChild("Info") : nullptr;
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->activeInHierarchy());  // no mouse yet
    // Over the card, the corner shows; a click on it asks about the unit and chooses nothing.
    Input::QueuePointerMove(ScreenCentre(*card));
    support::Frames(*world_, 2);
    ASSERT_TRUE(info->activeInHierarchy());
    const Vec2 corner = ScreenCentre(*info);
    Input::QueuePointerMove(corner);
    support::Frames(*world_, 1);
    Input::QueuePointerButton(0, true);
    support::Frames(*world_, 1);
    Input::QueuePointerButton(0, false);
    support::Frames(*world_, 2);
    EXPECT_EQ(roster_->shownCard(), 1);
    EXPECT_EQ(battle_->ChosenIndex(), -1);
    roster_->CloseUnitCard();
    // A click elsewhere on the card chooses the unit.
    Input::QueuePointerMove(ScreenCentre(*card));
    support::Frames(*world_, 1);
    Input::QueuePointerButton(0, true);
    support::Frames(*world_, 1);
    Input::QueuePointerButton(0, false);
    support::Frames(*world_, 2);
    EXPECT_EQ(battle_->ChosenIndex(), 1);
    EXPECT_EQ(roster_->shownCard(), -1);
    // Off the card, the corner goes.
    Input::QueuePointerMove(
        {static_cast<float>(Screen::width()) / 2, static_cast<float>(Screen::height()) * 0.9f});
    support::Frames(*world_, 2);
    EXPECT_FALSE(info->activeInHierarchy());
}

TEST_F(RosterCard, ADragScrollsTheRosterWithoutChoosing) {
    // At 1920x1080 the roster's row holds fewer cards than there are units.
    ASSERT_GT(roster_->scrollSteps(), 1);
    EXPECT_EQ(roster_->scrollFirst(), 0);
    const std::size_t count = battle_->_prefabs.size();
    std::size_t shown = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Entity* c = Find("UnitButton" + std::to_string(i));
        ASSERT_TRUE(c);
        if (c->activeInHierarchy()) ++shown;
    }
    ASSERT_LT(shown, count);
    ASSERT_FALSE(Find("UnitButton" + std::to_string(count - 1))->activeInHierarchy());
    EXPECT_FALSE(Find("MoreBefore")->activeInHierarchy());
    EXPECT_TRUE(Find("MoreAfter")->activeInHierarchy());

    // A finger dragged leftwards across the cards, in small steps as a finger moves; the
    // first drag goes on from where it began, the second from where the first left it.
    const float far = static_cast<float>(Screen::width()) * 0.6f;
    const float pitch = ScreenCentre(*Find("UnitButton1")).x - ScreenCentre(*Find("UnitButton0")).x;
    ASSERT_GT(pitch, 0);
    int afterFirst = 0;
    for (int drag = 0; drag < 2; ++drag) {
        const Vec2 from =
            ScreenCentre(*Find("UnitButton" + std::to_string(roster_->scrollFirst() + 4)));
        Input::QueueTouch(1, from, true);
        support::Frames(*world_, 1);
        for (int step = 1; step <= 20; ++step) {
            Input::QueueTouch(1, {from.x - far * static_cast<float>(step) / 20, from.y}, true);
            support::Frames(*world_, 1);
        }
        Input::QueueTouch(1, {from.x - far, from.y}, false);
        support::Frames(*world_, 2);
        if (drag == 0) afterFirst = roster_->scrollFirst();
    }
    // A card's width of drag is one column.
    EXPECT_EQ(afterFirst, static_cast<int>(std::lround(far / pitch)));
    EXPECT_EQ(roster_->scrollFirst(), roster_->scrollSteps() - 1);
    EXPECT_TRUE(Find("UnitButton" + std::to_string(count - 1))->activeInHierarchy());
    EXPECT_FALSE(Find("UnitButton0")->activeInHierarchy());
    EXPECT_TRUE(Find("MoreBefore")->activeInHierarchy());
    EXPECT_FALSE(Find("MoreAfter")->activeInHierarchy());
    // Neither a click nor a long press came of it.
    EXPECT_EQ(battle_->ChosenIndex(), -1);
    EXPECT_EQ(roster_->shownCard(), -1);
    // A scroll asked for by a script does what the drag does: the first card comes back.
    roster_->ScrollTo(0);
    EXPECT_EQ(roster_->scrollFirst(), 0);
    EXPECT_TRUE(Find("UnitButton0")->activeInHierarchy());
}

TEST_F(RosterCard, PortraitRosterScrollsByRows) {
    Screen::SetSize(1080, 2400);
    Screen::SetDpi(420);
    support::Frames(*world_, 2);
    ASSERT_GT(roster_->scrollSteps(), 1);
    const std::size_t count = battle_->_prefabs.size();
    EXPECT_TRUE(Find("UnitButton0")->activeInHierarchy());
    EXPECT_FALSE(Find("UnitButton" + std::to_string(count - 1))->activeInHierarchy());
    const Vec2 from = ScreenCentre(*Find("UnitButton4"));
    Input::QueueTouch(1, from, true);
    support::Frames(*world_, 1);
    for (int step = 1; step <= 10; ++step) {
        Input::QueueTouch(1, {from.x, from.y + 60.0f * static_cast<float>(step)}, true);
        support::Frames(*world_, 1);
    }
    Input::QueueTouch(1, {from.x, from.y + 600}, false);
    support::Frames(*world_, 2);
    EXPECT_EQ(roster_->scrollFirst(), roster_->scrollSteps() - 1);
    EXPECT_TRUE(Find("UnitButton" + std::to_string(count - 1))->activeInHierarchy());
    EXPECT_FALSE(Find("UnitButton0")->activeInHierarchy());
    EXPECT_EQ(battle_->ChosenIndex(), -1);
}

TEST_F(RosterCard, CardsShowTheirOwnPictureAndGreyWhatCannotBePaid) {
    // Each card's picture names a picture of its own unit's template.
    std::set<int> ids;
    for (std::size_t i = 0; i < battle_->_prefabs.size(); ++i) {
        Entity* picture = Find("UnitButton" + std::to_string(i))->FindChild("Picture");
        ASSERT_TRUE(picture);
        const Image* img = picture->GetComponent<Image>();
        ASSERT_TRUE(img);
        const Pictures::Entry* e = Pictures::Find(img->picture);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->root.get(), &battle_->_prefabs[i].tpl->root());
        // In the blue side's colour, whatever the template's own first slot says.
        const auto* stats = battle_->_prefabs[i].tpl->root().GetComponent<game::Movement>();
        ASSERT_FALSE(e->materials.empty());
        EXPECT_EQ(e->materials[0], stats->team1);
        ids.insert(img->picture);
    }
    EXPECT_EQ(ids.size(), battle_->_prefabs.size());
    // The UI draws them as picture quads, one per card on show.
    std::size_t quads = 0;
    for (const UiQuad& q : BuildUiDrawList(*world_, nullptr).quads)
        quads += q.shape == UiShape::Picture ? 1 : 0;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < battle_->_prefabs.size(); ++i)
        shown += Find("UnitButton" + std::to_string(i))->activeInHierarchy() ? 1 : 0;
    EXPECT_EQ(quads, shown);

    // Money for the Brawler (80) and not the Clubber (100).
    const int brawler = support::RosterIndex(*battle_, "units/Brawler");
    const int clubber = support::RosterIndex(*battle_, "units/Clubber");
    game::Movement* placed = nullptr;
    // Spend down to 90: the level starts with 650.
    for (int i = 0; i < 7 && battle_->CurrentMoney() - 80 >= 90; ++i)
        placed = support::Place(*world_, *battle_, brawler,
                                {-6.0f + 2.0f * static_cast<float>(i), 0, -8});
    ASSERT_TRUE(placed);
    ASSERT_GE(battle_->CurrentMoney(), 80);
    ASSERT_LT(battle_->CurrentMoney(), 100);
    support::Frames(*world_, 1);
    auto saturation = [&](int i) {
        return Find("UnitButton" + std::to_string(i))
            ->FindChild("Picture")
            ->GetComponent<Image>()
            ->saturation;
    };
    EXPECT_EQ(saturation(brawler), 1);
    EXPECT_EQ(saturation(clubber), 0);
}

}  // namespace
