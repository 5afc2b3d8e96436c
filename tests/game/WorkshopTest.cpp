// Units of the player's own: their files are checked like content and refused with the file
// and the JSON path, the values stay inside the workshop's bounds, the unit is built from its
// base with those values only, joins the sandbox roster (and nothing else), and travels with
// the set-ups that use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Clipboard.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Pictures.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/CustomUnits.h"
#include "game/battle/RosterButtons.h"
#include "game/battle/SetupPanel.h"
#include "game/battle/Setups.h"
#include "game/battle/Workshop.h"
#include "game/units/Movement.h"
#include "game/units/UnitInfo.h"
#include "game/weapons/WeaponParent.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/SaveFolder.h"

namespace {

using game::CustomLimits;
using game::CustomUnit;

// Exercises units of the player's own at three depths: the text reader and its checks on plain
// strings, a real battle with roster, cards and workshop panel, and the set-up texts that carry a
// unit's definition. Baron() is the valid unit that most tests start from, so a refusal comes from
// the one value a test has changed. The plain tests need no world. Those on the Workshop fixture
// write unit files first, then make a world, enter a sandbox battle and run frames before they
// look at the roster, because they expect those files to be in it by then.
const std::vector<std::string> kBases = {"Clubber", "Swordsman", "TwinSwordsman"};

// Every value must stay within bounds and on its step, for example health 300 in 20 to 1000 by 10
// and speed 130 in 50 to 150 by 5. Other tests rest on these numbers: the twin blade's share is
// worked out from damage 60, and the last test searches a text for that damage.
CustomUnit Baron() {
    CustomUnit u;
    u.base = "Swordsman";
    u.name = "Red Baron";
    u.health = 300;
    u.damage = 60;
    u.speed = 130;
    u.price = 450;
    u.accent = "teal";
    return u;
}

// The file name is a label for messages here: "u.json" is accepted although the unit is called Red
// Baron. Matching a name to its file is left to the folder reader, tested further down.
TEST(CustomUnitFile, ReadsBackWhatItWrote) {
    CustomUnit back;
    std::string why;
    ASSERT_TRUE(
        game::ReadCustomUnitText(game::CustomUnitText(Baron()), "u.json", kBases, &back, &why))
        << why;
    EXPECT_EQ(back, Baron());
}

TEST(CustomUnitFile, RefusesEveryBadFileWithItsPath) {
    // Kept without braces and without "format", so that a case can wrap it as it stands to miss
    // the format, or put another format number in front of it.
    const std::string good = R"("base": "Swordsman", "name": "Ace", "health": 100, "damage": 20,
        "speed": 100, "price": 100, "accent": "gold")";
    struct Case {
        std::string text;
        const char* message;
    };
    // Messages are compared whole, so the wording and the path are both pinned. A value of the
    // wrong type names its key in quotes, /'health' for "lots" or 100.5, while a whole number out
    // of range gives /health, as for 5000. The speed 1e9 counts as the wrong type although its
    // value is whole, because of how it is written.
    const Case cases[] = {
        {"", "u.json: /: not valid JSON at line 1, column 1"},
        {"[1, 2]", "u.json: /: expected a unit ({\"base\": ..., \"name\": ..., ...})"},
        {"{" + good + "}", "u.json: /: \"format\" is missing"},
        {R"({"format": 2, )" + good + "}",
         "u.json: /'format': expected format 1 (a unit from another version of the game?)"},
        {R"({"format": 1, "base": "Dragon", "name": "Ace", "health": 100, "damage": 20,
             "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /base: no unit 'Dragon' to build from"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100, "damage": 20,
             "speed": 100, "price": 100})",
         "u.json: /: \"accent\" is missing"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": "lots", "damage": 20,
             "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /'health': expected a whole number"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100.5, "damage": 20,
             "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /'health': expected a whole number"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 5000, "damage": 20,
             "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /health: expected 20 to 1000 in steps of 10"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100, "damage": 0,
             "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /damage: expected 1 to 100 in steps of 1"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100, "damage": 20,
             "speed": 1e9, "price": 100, "accent": "gold"})",
         "u.json: /'speed': expected a whole number"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100, "damage": 20,
             "speed": 100, "price": -10, "accent": "gold"})",
         "u.json: /price: expected 10 to 1000 in steps of 10"},
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100, "damage": 20,
             "speed": 100, "price": 100, "accent": "plaid"})",
         "u.json: /accent: expected one of gold, teal, violet, lime, orange, white, black, "
         "pink"},
        {R"({"format": 1, "base": "Clubber", "name": "../../prefs", "health": 100,
             "damage": 20, "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /name: expected 1 to 16 letters, digits, spaces or '-', from a letter"},
        {R"({"format": 1, "base": "Clubber", "name": "Clubber", "health": 100, "damage": 20,
             "speed": 100, "price": 100, "accent": "gold"})",
         "u.json: /name: 'Clubber' is one of the game's own units"},
        // Nothing but the chosen values: no key can reach the template's other fields.
        {R"({"format": 1, "base": "Clubber", "name": "Ace", "health": 100, "damage": 20,
             "speed": 100, "price": 100, "accent": "gold", "set": {"Hip:Rigidbody.mass": 1}})",
         "u.json: /'set': unknown key (format, base, name, health, damage, speed, price and "
         "accent are known)"},
        {R"({"format": 1, "format": 1})", "u.json: /: 'format' is given twice"},
    };
    for (const Case& c : cases) {
        // Both are made anew for each case, so a message left by the case before cannot pass for
        // this one's.
        CustomUnit back;
        std::string why;
        EXPECT_FALSE(game::ReadCustomUnitText(c.text, "u.json", kBases, &back, &why)) << c.text;
        EXPECT_EQ(why, c.message) << c.text;
    }
}

// Goes through the four number fields by pointer to member, trying values on, beside and between
// the allowed steps. The checker is called directly, so no text is parsed here.
TEST(CustomUnitFile, KeepsTheValuesInsideTheWorkshopsBounds) {
    struct Field {
        int CustomUnit::*field;
        int min, max, step;
    };
    // The bounds are written out rather than taken from CustomLimits, so changing a limit there
    // fails here until this table is changed too.
    const Field fields[] = {
        {&CustomUnit::health, 20, 1000, 10},
        {&CustomUnit::damage, 1, 100, 1},
        {&CustomUnit::speed, 50, 150, 5},
        {&CustomUnit::price, 10, 1000, 10},
    };
    for (const Field& f : fields) {
        // A fresh Baron for each field keeps the other three valid, so acceptance or refusal
        // depends on the field under test alone.
        CustomUnit u = Baron();
        std::string why;
        // The lowest value, the one after it and the highest: for speed 50, 55 and 150. Both ends
        // belong to the range.
        for (int v : {f.min, f.min + f.step, f.max}) {
            u.*f.field = v;
            EXPECT_TRUE(game::CheckCustomUnit(u, kBases, "", &why)) << v << ": " << why;
        }
        // One step outside each end, then zero and a negative: for health 10, 1010, 0 and -1. For
        // damage and price the step below the minimum is already 0.
        for (int v : {f.min - f.step, f.max + f.step, 0, -1}) {
            u.*f.field = v;
            EXPECT_FALSE(game::CheckCustomUnit(u, kBases, "", &why)) << v;
        }
        // Values between steps exist only where the step is above 1: health 21, speed 51 and price
        // 11 are inside their ranges and still refused. Damage goes by 1, so its minimum plus 1 is
        // a valid value.
        if (f.step > 1) {
            u.*f.field = f.min + 1;
            EXPECT_FALSE(game::CheckCustomUnit(u, kBases, "", &why)) << "off its steps";
        }
    }
}

// Asks two functions about the same name: CustomNameProblem for the sentence shown to the player,
// and CheckCustomUnit for the verdict on a whole unit. They have to agree, or the workshop could
// accept a name whose file is refused later.
TEST(CustomUnitName, SaysWhyATypedNameCannotBeAUnitsAndAgreesWithTheFileCheck) {
    struct Case {
        std::string name, problem;  // problem "": a unit may have the name
    };
    // The length limit is met from both sides: the name ending in p has 16 characters and passes,
    // the one ending in q has 17. "Sixteen letters!" is 16 long as well, so it is the exclamation
    // mark that is refused. The \xc3\xab bytes are one accented letter in UTF-8, and only plain
    // letters count. "swordsman" passes because the comparison with the game's own units minds the
    // case.
    const Case cases[] = {
        {"Iron Duke", ""},
        {"X", ""},
        {"Mk-2 Brute", ""},
        {"Sixteen letters!", "A name takes letters, digits, spaces and '-' only"},
        {"Abcdefghijklmnop", ""},
        {"Abcdefghijklmnopq", "A name has at most 16 characters"},
        {"", "A name needs at least one letter"},
        {"7 Dwarves", "A name starts with a letter"},
        {" Ace", "A name starts with a letter"},
        {"-Ace", "A name starts with a letter"},
        {"Ace ", "A name does not end with a space"},
        {"Ace/../../x", "A name takes letters, digits, spaces and '-' only"},
        {"Ace.json", "A name takes letters, digits, spaces and '-' only"},
        {"Zo\xc3\xab", "A name takes letters, digits, spaces and '-' only"},
        {"Ace\\x", "A name takes letters, digits, spaces and '-' only"},
        {"Swordsman", "Swordsman is one of the game's own units"},
        {"swordsman", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(game::CustomNameProblem(c.name, kBases), c.problem);
        CustomUnit u = Baron();
        u.name = c.name;
        std::string why;
        // The unit must be accepted exactly when the name has no problem. The rest of it is
        // Baron's, so nothing but the name can turn the answer.
        EXPECT_EQ(game::CheckCustomUnit(u, kBases, "", &why), c.problem.empty()) << why;
    }
}

// The real game with its save in a folder of the test's own.
class Workshop : public ::testing::Test {
protected:
    // Runs before each test's body, so the null backend is in place before any world is made and
    // no sound device is needed.
    void SetUp() override { engine::Audio::Install(engine::MakeNullAudioBackend()); }

    // Each call makes a separate world, already in scene 0 with one frame run, and the caller owns
    // it. Entities, components and battle pointers taken from it must not be used after it is
    // gone. Several may be alive at once, as in the roster test.
    static std::unique_ptr<engine::World> Game() {
        auto w = std::make_unique<engine::World>(engine::WorldOptions{support::GameContent(), 7});
        w->LoadSceneNow(0);
        w->RunFrame(support::kFrame);
        return w;
    }

    // Plays a set-up in a world of its own and returns the battle's hash, so equal hashes for one
    // seed mean the same battle. A battle that cannot be played is recorded as a failure and gives
    // 0. Two such failures would compare equal, which is why the caller also checks its first hash
    // against 0.
    static std::uint64_t Play(const game::Setup& s, std::uint64_t seed) {
        auto w = Game();
        app::BattleSetup b;
        b.setup = s;
        b.scene = s.scene;
        b.seed = seed;
        b.maxSeconds = 10;
        try {
            return app::PlayBattle(*w, b).hash;
        } catch (const app::BattleError& e) {
            ADD_FAILURE() << e.message;
            return 0;
        }
    }

    // Puts any text into the unit folder, which the game's own writer could not do for a broken
    // file. The stream is a temporary, so it is flushed and closed at the end of the statement and
    // the file is complete before anything reads it.
    void WriteUnitFile(const std::string& file, const std::string& text) {
        std::filesystem::create_directories(game::CustomUnitFolder());
        std::ofstream(std::filesystem::path(game::CustomUnitFolder()) / file) << text;
    }

    // The test framework makes a new fixture object for each test, so this folder is set up before
    // SetUp and unit files do not pass from one test to the next.
    support::SaveFolder save_{"ragtag-workshop"};
};

TEST_F(Workshop, BuildsTheUnitFromItsBaseWithTheChosenValuesOnly) {
    auto w = Game();
    const engine::Template* base = engine::Resources::Load("units/TwinSwordsman");
    ASSERT_NE(base, nullptr);
    CustomUnit u = Baron();
    u.base = "TwinSwordsman";
    // The pointer is borrowed: the template stays with the game and is shared by later calls with
    // the same values, so a caller must not free or change it.
    const engine::Template* t = game::CustomUnitTemplate(u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(game::CustomUnitTemplate(u), t);  // built once for the same values
    const game::Movement* m = t->root().GetComponent<game::Movement>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->health, 300);
    EXPECT_EQ(m->moveSpeed, 130);
    EXPECT_EQ(m->price, 450);
    ASSERT_TRUE(m->weaponScript);
    EXPECT_EQ(m->weaponScript->weaponDamage, 60);
    // The twin's other blade keeps its share (18 of 22).
    const auto weapons = t->root().GetComponentsInChildren<game::WeaponParent>();
    // The loop below skips the main weapon, so without this count a template that had lost its
    // second blade would pass unnoticed.
    ASSERT_EQ(weapons.size(), 2u);
    for (const game::WeaponParent* wp : weapons)
        if (wp != m->weaponScript.get()) {
            // The base twin deals 22 with the main blade and 18 with the other. With 60 chosen for
            // the main one, the other becomes 60 * 18 / 22, about 49.09, hence a comparison with a
            // tolerance.
            EXPECT_NEAR(wp->weaponDamage, 60.0f * 18 / 22, 1e-3);
        }
    EXPECT_EQ(t->root().GetComponent<game::UnitInfo>()->displayName, "Red Baron");
    // The accent: the trim in teal, and a sash more than the base wears.
    const engine::MeshRenderer* body = m->smr.get();
    ASSERT_NE(body, nullptr);
    // Starts false, so a body without a material named Trim fails as well as one in the wrong
    // colour.
    bool teal = false;
    for (const engine::Material& mat : body->materials)
        if (mat.name == "Trim") teal = mat.color == engine::Color(0.1f, 0.7f, 0.65f);
    EXPECT_TRUE(teal);
    // The base itself is untouched.
    const game::Movement* bm = base->root().GetComponent<game::Movement>();
    // These are the numbers of the base's own content file, so rebalancing the TwinSwordsman means
    // changing them here.
    EXPECT_EQ(bm->health, 140);
    EXPECT_EQ(bm->weaponScript->weaponDamage, 22);
    // Other values are another template; the first stays as it was.
    u.health = 310;
    const engine::Template* other = game::CustomUnitTemplate(u);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, t);
    // Here m still points into the first template, so this also shows that building the second one
    // neither changed nor released the first.
    EXPECT_EQ(m->health, 300);
}

TEST_F(Workshop, TheSandboxRosterHasThePlayersUnitsAfterTheGamesAndLeavesBadFilesOut) {
    std::string why;
    ASSERT_TRUE(game::WriteCustomUnitFile(game::CustomUnitFolder(), Baron(), &why)) << why;
    // The text breaks off after 22 characters, where a value should follow, so the expected
    // message gives column 23, just past the end.
    WriteUnitFile("Broken.json", "{\"format\": 1, \"base\": ");
    // A valid unit in itself, but Ace sits in Other.json. The folder reader refuses it because a
    // unit's name must be its file's name without the extension.
    WriteUnitFile("Other.json", game::CustomUnitText([] {
                      CustomUnit u = Baron();
                      u.name = "Ace";
                      return u;
                  }()));
    std::vector<std::string> errors;
    // One bad file does not stop the others from being read: the good unit comes back and each
    // refused file adds one line to errors. The base list needs only Swordsman, since both
    // complete units are built from it.
    const auto units = game::ReadCustomUnitFolder(game::CustomUnitFolder(), {"Swordsman"}, &errors);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0], Baron());
    ASSERT_EQ(errors.size(), 2u);
    const std::string dir = game::CustomUnitFolder() + "/";
    EXPECT_EQ(errors[0], dir + "Broken.json: /'base': not valid JSON at line 1, column 23");
    EXPECT_EQ(errors[1], dir + "Other.json: /name: 'Ace' is not the file's name");

    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 1, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    const std::vector<std::string> names = battle->RosterNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Red Baron");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Red Baron"), 1);
    const int index = battle->RosterIndexOf("Red Baron");
    ASSERT_NE(battle->CustomAt(index), nullptr);
    // Custom units come after the game's and this is the only one, so the index before it belongs
    // to a game unit, for which CustomAt gives null.
    EXPECT_EQ(battle->CustomAt(index - 1), nullptr);
    // Its card on the planning bar.
    EXPECT_NE(w->FindEntity("UnitButton" + std::to_string(index), true), nullptr);

    // Placed and fought, as a set-up that carries it.
    game::Movement* placed = support::Place(*w, *battle, index, {0, 0, -8});
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->health, 300);
    support::Place(*w, *battle, battle->RosterIndexOf("Clubber"), {0, 0, 8});
    support::Place(*w, *battle, battle->RosterIndexOf("Clubber"), {3, 0, 8});
    // The set-up is taken from the field, and the Baron's whole definition comes along in custom.
    // The Clubbers are known to every game and add nothing there.
    const game::Setup setup = battle->CurrentSetup();
    ASSERT_EQ(setup.custom.size(), 1u);
    EXPECT_EQ(setup.custom[0], Baron());

    // Not in the campaign.
    auto campaign = Game();
    game::BattleSystem* level = support::EnterBattle(*campaign, 1, {.level = 0});
    ASSERT_NE(level, nullptr);
    // The unit's file is still in the save folder at this point, so it is the campaign that leaves
    // it out. An unknown name gives -1.
    EXPECT_EQ(level->RosterIndexOf("Red Baron"), -1);

    // The set-up plays the same battle twice, from its file and from its code, also for a
    // player who has not got the unit (its definition travels with it).
    const std::string file = (save_.path() / "baron.json").string();
    ASSERT_TRUE(game::WriteSetupFile(file, setup, &why)) << why;
    game::Setup fromFile, fromCode;
    ASSERT_TRUE(game::ReadSetupFile(file, &fromFile, &why)) << why;
    ASSERT_TRUE(game::ReadSetupCode(game::SetupCode(setup), &fromCode, &why)) << why;
    EXPECT_EQ(fromFile, setup);
    EXPECT_EQ(fromCode, setup);
    const std::uint64_t first = Play(fromFile, 3);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(Play(fromFile, 3), first);
    // With the folder gone, the last play can get the Baron only from the definition inside the
    // set-up. The hash must still equal the first, which also ties the code and the file to one
    // battle.
    std::filesystem::remove_all(game::CustomUnitFolder());
    EXPECT_EQ(Play(fromCode, 3), first);

    // Without its definition the unit is unknown, as any unit of another game is.
    game::Setup bare = setup;
    bare.custom.clear();
    // Made after the folder was removed, so this roster starts without a Red Baron and the first
    // refusal below is about an unknown unit.
    auto again = Game();
    game::BattleSystem* b2 = support::EnterBattle(*again, 1, {.sandbox = true});
    ASSERT_NE(b2, nullptr);
    support::Frames(*again, 70);
    EXPECT_FALSE(b2->PlaceSetup(bare, &why));
    EXPECT_EQ(why, "This set-up has units this version does not know: 'Red Baron'");
    // A unit of the same name but other values is refused, never swapped for the player's.
    CustomUnit mine = Baron();
    // 20 is the lowest health allowed, so the unit itself is valid and joins the roster. It
    // differs from the carried Baron in this one number, and that is enough for a refusal.
    mine.health = 20;
    ASSERT_GE(b2->AddCustomUnit(mine), 0);
    EXPECT_FALSE(b2->PlaceSetup(setup, &why));
    EXPECT_EQ(why, "This set-up's unit Red Baron is not the same as your unit of that name");
    // A refused set-up must leave the field as it was, with no unit of it already placed.
    EXPECT_TRUE(b2->CurrentSetup().blue.empty());
}

TEST_F(Workshop, APastedCodeBringsItsUnitsIntoTheRosterAndItsCards) {
    // Compared whole with CurrentSetup() further down, so the scene, positions and definition must
    // be ones the battle gives back unchanged.
    game::Setup s;
    s.scene = 1;
    s.blue = {{"Red Baron", 0, 0.1f, -8}};
    s.red = {{"Clubber", 0, 0.1f, 8}};
    s.custom = {Baron()};
    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 1, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    // No unit file was written in this test, so whatever adds the Baron later can only be the
    // pasted code.
    EXPECT_EQ(battle->RosterIndexOf("Red Baron"), -1);
    game::SetupPanel* panel = w->FindObjectOfType<game::SetupPanel>();
    ASSERT_NE(panel, nullptr);
    panel->Open();
    ASSERT_TRUE(engine::Clipboard::SetText(game::SetupCode(s)));
    panel->PasteCode();
    EXPECT_EQ(panel->message(), "Code pasted");
    const int index = battle->RosterIndexOf("Red Baron");
    ASSERT_GE(index, 0);
    EXPECT_NE(w->FindEntity("UnitButton" + std::to_string(index), true), nullptr);
    EXPECT_EQ(battle->CurrentSetup(), s);
    ASSERT_EQ(battle->Team1Stats.size(), 1u);
    EXPECT_EQ(battle->Team1Stats[0]->health, 300);
}

// The workshop of a sandbox round in planning, opened.
game::Workshop* OpenWorkshop(engine::World& w) {
    // Gives null when the world has no workshop, for the caller to assert on before using it. The
    // panel belongs to the world.
    game::Workshop* shop = w.FindObjectOfType<game::Workshop>();
    if (shop) shop->Open();
    return shop;
}

TEST_F(Workshop, ADeletedUnitLeavesTheRosterAtOnceButNotWhileItStandsOnTheField) {
    std::string why;
    CustomUnit ace = Baron(), brute = Baron();
    ace.name = "Ace";
    brute.name = "Brute";
    // Gives Brute a look and a definition that differ from Ace's in more than the name, so mixing
    // up the two after the deletion would show.
    brute.accent = "lime";
    ASSERT_TRUE(game::WriteCustomUnitFile(game::CustomUnitFolder(), ace, &why)) << why;
    ASSERT_TRUE(game::WriteCustomUnitFile(game::CustomUnitFolder(), brute, &why)) << why;
    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 1, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    const int aceAt = battle->RosterIndexOf("Ace"), bruteAt = battle->RosterIndexOf("Brute");
    ASSERT_GE(aceAt, 0);
    // The deletion checks need Ace directly before Brute: taking Ace out must leave a gap in front
    // of a unit that is still in use.
    ASSERT_EQ(bruteAt, aceAt + 1);
    // Cards are named after the roster index, not after their place on the bar. The lookup finds
    // hidden cards too, which the check on Ace's card after its deletion relies on.
    auto card = [&](int i) { return w->FindEntity("UnitButton" + std::to_string(i), true); };
    ASSERT_NE(card(bruteAt), nullptr);
    // Copied now, while Ace's card is still in front, to be compared once Brute's card has moved
    // up.
    const engine::Vec3 bruteCardAt = card(bruteAt)->transform().localPosition();

    // Brute stands on the field and Ace is the chosen unit.
    ASSERT_NE(support::Place(*w, *battle, bruteAt, {0, 0, -8}), nullptr);
    battle->SetCurrentPlaceableObject(aceAt);
    ASSERT_EQ(battle->ChosenIndex(), aceAt);
    game::Workshop* shop = OpenWorkshop(*w);
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(shop->nameField, nullptr);

    // Brute is refused, its file and card kept.
    shop->nameField->SetText("Brute");
    shop->NameFinished();
    shop->Delete();
    EXPECT_EQ(shop->message(), "Take your Brute units off the field first");
    EXPECT_TRUE(std::filesystem::exists(game::CustomUnitPath("Brute")));
    EXPECT_EQ(battle->RosterIndexOf("Brute"), bruteAt);
    // The battle itself refuses, with the same sentence as the workshop, so code that calls it
    // without the panel meets the same rule.
    EXPECT_FALSE(battle->RemoveCustomUnit("Brute", &why));
    EXPECT_EQ(why, "Take your Brute units off the field first");

    // Ace goes at once: out of the roster, its card off it and the chosen unit no more.
    shop->nameField->SetText("Ace");
    shop->NameFinished();
    shop->Delete();
    EXPECT_EQ(shop->message(), "Deleted Ace: it has left the roster");
    EXPECT_FALSE(std::filesystem::exists(game::CustomUnitPath("Ace")));
    EXPECT_EQ(battle->RosterIndexOf("Ace"), -1);
    // From here a unit's position in RosterNames() is no longer its index: the deleted slot keeps
    // its number but is left out of the names. Indexes have to come from RosterIndexOf.
    const std::vector<std::string> names = battle->RosterNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Ace"), 0);
    // Ace was the chosen unit, and a choice left on it would let the next click place a unit that
    // no longer exists.
    EXPECT_EQ(battle->ChosenIndex(), -1);
    // The cards are brought up to date in the frames that follow, not within Delete itself.
    support::Frames(*w, 2);
    EXPECT_FALSE(card(aceAt)->activeSelf());
    // Nothing chooses it any more, by its card's index either.
    battle->SetCurrentPlaceableObject(aceAt);
    EXPECT_EQ(battle->ChosenIndex(), -1);
    // The others keep their indexes: Brute on the field is still a Brute, and its card moved
    // up into Ace's place.
    EXPECT_EQ(battle->RosterIndexOf("Brute"), bruteAt);
    const game::Setup field = battle->CurrentSetup();
    ASSERT_EQ(field.blue.size(), 1u);
    EXPECT_EQ(field.blue[0].unit, "Brute");
    ASSERT_EQ(field.custom.size(), 1u);
    EXPECT_EQ(field.custom[0], brute);
    game::RosterButtons* roster = w->FindObjectOfType<game::RosterButtons>();
    ASSERT_NE(roster, nullptr);
    roster->ShowUnitCard(aceAt);  // nor does its unit card open
    EXPECT_EQ(roster->shownCard(), -1);
    // The bar shows a part of the roster at a time, so the card is scrolled into view before its
    // active state is checked.
    roster->ScrollTo(bruteAt);
    support::Frames(*w, 2);
    EXPECT_TRUE(card(bruteAt)->activeSelf());
    EXPECT_NE(card(bruteAt)->transform().localPosition(), bruteCardAt);

    // Saved again under its name, it takes its place and card again.
    shop->nameField->SetText("Ace");
    shop->NameFinished();
    shop->Save();
    EXPECT_EQ(shop->message(), "Saved Ace: it is in the roster");
    // Saving under the old name fills the empty slot again instead of adding one at the end, so
    // Brute's index holds this time too.
    EXPECT_EQ(battle->RosterIndexOf("Ace"), aceAt);
    roster->ScrollTo(aceAt);
    support::Frames(*w, 2);
    EXPECT_TRUE(card(aceAt)->activeSelf());
    shop->Close();
    EXPECT_NE(support::Place(*w, *battle, aceAt, {2, 0, -8}), nullptr);
}

TEST_F(Workshop, ATypedNameIsCheckedBeforeItNamesAFile) {
    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 1, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    game::Workshop* shop = OpenWorkshop(*w);
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(shop->nameField, nullptr);
    const std::string folder = game::CustomUnitFolder();
    // Lists the folder by file name, and gives an empty list when the folder does not exist yet,
    // as is possible before the first save. Sorted because directory iteration has no set order.
    auto files = [&] {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder))
            for (const auto& f : std::filesystem::directory_iterator(folder))
                names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        std::string typed, message;
    };
    // The first character is looked at before the rest: "../../prefs" is told to start with a
    // letter, while "Ace/../../prefs" gets past that and fails on the slash.
    const Case refused[] = {
        {"../../prefs", "Cannot save: A name starts with a letter"},
        {"Ace/../../prefs", "Cannot save: A name takes letters, digits, spaces and '-' only"},
        {"Clubber", "Cannot save: Clubber is one of the game's own units"},
        {"", "Cannot save: A name needs at least one letter"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        shop->nameField->SetText(c.typed);
        shop->NameFinished();
        shop->Save();
        EXPECT_EQ(shop->message(), c.message);
        const std::vector<std::string> names = battle->RosterNames();
        // Clubber is in the roster once as the game's own unit, and the refused save must not add
        // a second. The other names must not appear at all.
        EXPECT_EQ(std::count(names.begin(), names.end(), c.typed), c.typed == "Clubber" ? 1 : 0);
    }
    // Checked after all the refusals together: none of them may have left a file.
    EXPECT_EQ(files(), std::vector<std::string>{});
    // The values chosen stay whatever the name: typing changes the name alone.
    shop->StepHealth(1);
    const CustomUnit chosen = shop->unit();
    shop->nameField->SetText("Iron Duke");
    shop->NameFinished();
    EXPECT_EQ(shop->message(), "");
    shop->Save();
    EXPECT_EQ(shop->message(), "Saved Iron Duke: it is in the roster");
    EXPECT_EQ(files(), std::vector<std::string>{"Iron Duke.json"});
    CustomUnit saved = chosen;
    saved.name = "Iron Duke";
    EXPECT_EQ(shop->unit(), saved);
    // Typed again later, the saved unit's name says what Save and Delete do.
    shop->nameField->SetText("Iron Duke");
    shop->NameFinished();
    EXPECT_EQ(shop->message(), "Your Iron Duke is saved: Save replaces it, Delete removes it");
}

TEST_F(Workshop, EveryCardShowsItsOwnUnitsPictureHoweverManyUnitsThereAre) {
    // More units of the player's own than the small picture texture has cells, each of a look
    // of its own, and two that differ in their numbers alone.
    const std::vector<std::string> bases = {"Clubber", "Swordsman", "TwinSwordsman", "Brawler"};
    std::vector<CustomUnit> units;
    std::string why;
    // The base changes with every unit and the accent after every fourth: unit 5 has the second
    // base and the second accent. With four bases and eight accents, 30 units never repeat a pair.
    for (std::size_t i = 0; i < 30; ++i) {
        CustomUnit u = Baron();
        u.name = "Unit " + std::to_string(i);
        u.base = bases[i % bases.size()];
        u.accent =
            CustomLimits::Accents()[(i / bases.size()) % CustomLimits::Accents().size()].name;
        units.push_back(u);
    }
    // Unit 29 now takes the look of unit 0 and differs in health, 20 against 300, so the two must
    // share a picture while remaining two units.
    units[29].base = units[0].base;
    units[29].accent = units[0].accent;
    units[29].health = 20;
    for (const CustomUnit& u : units)
        ASSERT_TRUE(game::WriteCustomUnitFile(game::CustomUnitFolder(), u, &why)) << why;
    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 1, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    const std::vector<std::string> names = battle->RosterNames();
    // The test means something only while there are more units than cells. Should the texture get
    // more cells, this fails and the number of units has to grow.
    ASSERT_GT(names.size(), static_cast<std::size_t>(engine::Pictures::kSmallCount));

    // Each card's picture is drawn from its own unit: a game unit's template, or the look of
    // a unit of the player's own.
    auto cardPicture = [&](int index) {
        engine::Entity* card = w->FindEntity("UnitButton" + std::to_string(index), true);
        engine::Entity* p = card ? card->FindChild("Picture") : nullptr;
        const auto* img = p ? p->GetComponent<engine::Image>() : nullptr;
        return img ? img->picture : -1;
    };
    // Goes through the roster as it is now, so it can be called again after every change. A fatal
    // assertion in here leaves the lambda only, and the test goes on after it.
    auto checkCards = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const std::string& name : battle->RosterNames()) {
            SCOPED_TRACE(name);
            const int index = battle->RosterIndexOf(name);
            const engine::Pictures::Entry* e = engine::Pictures::Find(cardPicture(index));
            ASSERT_NE(e, nullptr);
            const game::CustomUnit* own = battle->CustomAt(index);
            const engine::Template* drawn =
                own ? game::CustomUnitLook(*own)
                    : battle->_prefabs[static_cast<std::size_t>(index)].tpl;
            ASSERT_NE(drawn, nullptr);
            // Compares the address of the root entity, so it must be the very template the card's
            // unit is drawn from. A picture cell handed to another unit would fail here.
            EXPECT_EQ(e->root.get(), &drawn->root());
        }
    };
    checkCards("at the start");
    // Units that look alike share one picture.
    EXPECT_EQ(cardPicture(battle->RosterIndexOf("Unit 29")),
              cardPicture(battle->RosterIndexOf("Unit 0")));

    // Every look the workshop can show, tried in turn, takes cells no card needs.
    game::Workshop* shop = OpenWorkshop(*w);
    ASSERT_NE(shop, nullptr);
    // For each base the accent is stepped as often as there are accents, so every pairing is shown
    // once. This asks for more pictures than there are cards, and none of them may push out one a
    // card still uses.
    for (std::size_t b = 0; b < battle->BaseNames().size(); ++b) {
        for (std::size_t a = 0; a < CustomLimits::Accents().size(); ++a) shop->NextAccent(1);
        shop->NextBase(1);
    }
    const engine::Image* preview = shop->preview.get();
    ASSERT_NE(preview, nullptr);
    const engine::Pictures::Entry* shown = engine::Pictures::Find(preview->picture);
    ASSERT_NE(shown, nullptr);
    // The preview must have kept up with the last step, not stayed on an earlier look.
    EXPECT_EQ(shown->root.get(), &game::CustomUnitLook(shop->unit())->root());
    checkCards("after the workshop showed every look");

    // A unit changed in the workshop shows its new look on its card at once.
    shop->nameField->SetText("Unit 3");
    shop->NameFinished();
    // Typing a name changes the name alone, so the panel does not yet hold Unit 3's values.
    // Stepping to the next name and back loads the saved unit, which the assertion below confirms
    // before anything is changed.
    shop->NextName(1);
    shop->NextName(-1);
    ASSERT_EQ(shop->unit(), units[3]);
    shop->NextBase(1);
    shop->NextAccent(1);
    // A copy taken before saving, so the card is compared with what was chosen and not with what
    // the panel holds afterwards.
    const CustomUnit changed = shop->unit();
    shop->Save();
    EXPECT_EQ(shop->message(), "Saved Unit 3: it is in the roster");
    const engine::Pictures::Entry* e =
        engine::Pictures::Find(cardPicture(battle->RosterIndexOf("Unit 3")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->root.get(), &game::CustomUnitLook(changed)->root());
    checkCards("after a change");
}

// Works on text alone, so no world or save folder is needed. A definition that arrives inside a
// set-up is held to the same bounds as a unit file.
TEST(CustomUnitCode, RefusesACarriedUnitOutsideTheBounds) {
    game::Setup s;
    s.scene = 1;
    s.blue = {{"Red Baron", 0, 0.1f, -8}};
    s.red = {{"Clubber", 0, 0.1f, 8}};
    s.custom = {Baron()};
    game::Setup back;
    std::string why;
    ASSERT_TRUE(game::ReadSetupCode(game::SetupCode(s), &back, &why)) << why;
    EXPECT_EQ(back, s);
    // SetupCode writes the value as it is, and the refusal comes from reading. That lets the test
    // make a code with a health far above 1000.
    s.custom[0].health = 100000;
    EXPECT_FALSE(game::ReadSetupCode(game::SetupCode(s), &back, &why));
    EXPECT_EQ(why,
              "This set-up code's unit 'Red Baron' is not one this game can make (/health: "
              "expected 20 to 1000 in steps of 10)");
    // And in a file, with the JSON path.
    s.custom[0].health = 300;
    // Health goes back to 300 first, so the damage is the only value out of bounds in this text.
    std::string text = game::SetupText(s);
    // The 12 characters are the whole of "damage": 60 with its quotes and one space, so the
    // replacement leaves valid JSON around 600. It depends on that spacing in SetupText: if the
    // piece is not found, replace throws.
    text.replace(text.find("\"damage\": 60"), 12, "\"damage\": 600");
    EXPECT_FALSE(game::ReadSetupText(text, "s.json", &back, &why));
    // The path counts into the custom list, so the message points at the first carried unit and
    // not just at the file.
    EXPECT_EQ(why, "s.json: /custom/0/damage: expected 1 to 100 in steps of 1");
}

}  // namespace
