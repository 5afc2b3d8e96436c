// Sandbox set-ups: the file and the code keep a set-up to the bit, damaged ones are refused
// whole, and every road a set-up travels (saved by the game, loaded, turned into a code and
// back, played by the battle command) plays the same battle.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/SetupPanel.h"
#include "game/battle/Setups.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"
#include "tests/support/SaveFolder.h"

// (gtest's Test reserves the name Setup.)
using Army = game::Setup;

namespace {

// Values picked to expose rounding and sloppy tables: 1.0f / 3 has no exact decimal form, several
// coordinates carry many digits, and Clubber stands twice in one army with Titan between. Scene 3
// differs from the 2 that a later test sets, so a stray write can be told apart.
Army Sample() {
    Army s;
    s.scene = 3;
    s.blue = {{"Clubber", -3.25f, 0.1000051f, -8.0625019f},
              {"Titan", 0, 0.1f, -9.5f},
              {"Clubber", 4.1f, 0.1f, -7}};
    s.red = {{"Spearman", 1.0f / 3, 0.1f, 8.125f}};
    return s;
}

// Base64url of three bytes, for codes built by hand.
std::string Encode3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    // The URL-safe alphabet: values 62 and 63 are '-' and '_'.
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Three bytes make 24 bits, cut from the top into four groups of six, so no padding is needed.
    // The bytes 0xB7, 3, 1 give the groups 45, 48, 12, 1 and so the text "twMB".
    const std::uint32_t n = (a << 16) | (b << 8) | c;
    return {abc[(n >> 18) & 63], abc[(n >> 12) & 63], abc[(n >> 6) & 63], abc[n & 63]};
}

TEST(SetupCode, KeepsASetupToTheBitAndIsShort) {
    const Army s = Sample();
    const std::string code = game::SetupCode(s);
    Army back;
    std::string why;
    ASSERT_TRUE(game::ReadSetupCode(code, &back, &why)) << why;
    // Army's own comparison is used, so one differing last bit in a coordinate fails here.
    EXPECT_EQ(back, s);  // floats compared exactly
    // A pasted code may bring spaces and a line break with it.
    ASSERT_TRUE(game::ReadSetupCode("  " + code + "\n", &back, &why)) << why;
    EXPECT_EQ(back, s);
    // Names are written once: a big army costs its points, not its names.
    Army big;
    // Odd i goes to red and even i to blue, which makes 63 units a side, all with the same name.
    for (int i = 0; i < 126; ++i)
        (i % 2 ? big.red : big.blue).push_back({"Clubber", static_cast<float>(i), 0.1f, 8});
    // The bound is 2268 characters. Three raw floats are 12 bytes, or 16 characters of base64,
    // which leaves about two characters a unit for everything else. Spelling out "Clubber" each
    // time would cost over nine more and break it.
    EXPECT_LT(game::SetupCode(big).size(), 126u * 18);
}

TEST(SetupCode, RefusesEveryCodeThatIsNotWhole) {
    const std::string code = game::SetupCode(Sample());
    // Four characters hold exactly three bytes, so the new head replaces the first three bytes and
    // the rest stays aligned. The tail still carries the check of the old bytes; the message
    // expected for this code is about the version, so the format must be judged before the check.
    const std::string format3 = Encode3(0xB7, 3, 1) + code.substr(4);
    struct Case {
        const char* what;
        std::string code;
        const char* message;
    };
    // The messages are compared whole, and they follow how far the reader gets: nothing there, a
    // wrong start, a right start with too little after it, a check that fails, and a format it
    // does not read.
    const Case cases[] = {
        {"empty", "", "There is no set-up code to paste"},
        {"words", "hello there", "This is not a set-up code"},
        {"another base64 text", "aGVsbG8gdGhlcmU", "This is not a set-up code"},
        {"only its first byte", "tw", "This set-up code is cut short"},
        {"its last characters lost", code.substr(0, code.size() - 3),
         "This set-up code is damaged or cut short (its check does not match)"},
        {"another version", format3,
         "This set-up code is from another version of the game (code format 3; this one "
         "reads formats 1 and 2)"},
    };
    for (const Case& c : cases) {
        Army out = Sample();
        // The damaged codes are made from a set-up with scene 3, so a reader that filled in the
        // scene before refusing would leave 3 here and be caught below.
        out.scene = 2;
        std::string why;
        EXPECT_FALSE(game::ReadSetupCode(c.code, &out, &why)) << c.what;
        EXPECT_EQ(why, c.message) << c.what;
        EXPECT_EQ(out.scene, 2) << c.what << ": a refused code changes nothing";
    }
    // Every shorter code and every code with one character changed is refused.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    Army out;
    std::string why;
    // The loop stops one short of the full length, because the whole code is valid and must not be
    // refused.
    for (std::size_t n = 0; n < code.size(); ++n)
        EXPECT_FALSE(game::ReadSetupCode(code.substr(0, n), &out, &why)) << "cut to " << n;
    for (std::size_t i = 0; i < code.size(); ++i) {
        std::string damaged = code;
        // Moving 17 places round the 64 characters gives a different one each time: 'A' becomes
        // 'R', and '_' at 63 becomes 'Q' at 16. If the last character has spare low bits, its top
        // two bits still change, so the damage reaches real data there too.
        damaged[i] = alphabet[(alphabet.find(code[i]) + 17) % 64];
        EXPECT_FALSE(game::ReadSetupCode(damaged, &out, &why)) << "character " << i;
    }
}

TEST(SetupCode, NamesTheUnitsThisVersionDoesNotKnow) {
    Army s = Sample();
    // Dragon is put in both armies to check that a name is reported once, however often and on
    // whichever side it stands.
    s.blue.push_back({"Dragon", 0, 0.1f, -8});
    s.red.push_back({"Golem", 0, 0.1f, 8});
    s.red.push_back({"Dragon", 1, 0.1f, 8});
    Army back;
    std::string why;
    // Reading accepts names it cannot place. Whether a unit exists is a separate question,
    // answered below against the list of names the caller passes in.
    ASSERT_TRUE(game::ReadSetupCode(game::SetupCode(s), &back, &why)) << why;
    const std::vector<std::string> unknown =
        game::UnknownUnits(back, {"Clubber", "Titan", "Spearman"});
    EXPECT_EQ(unknown, (std::vector<std::string>{"Dragon", "Golem"}));
    EXPECT_EQ(game::UnknownUnitsMessage(unknown),
              "This set-up has units this version does not know: 'Dragon', 'Golem'");
}

TEST(SetupFile, ReadsBackWhatItWroteAndNamesThePathOfAFault) {
    const Army s = Sample();
    const std::string text = game::SetupText(s);
    Army back;
    std::string why;
    ASSERT_TRUE(game::ReadSetupText(text, "s.json", &back, &why)) << why;
    EXPECT_EQ(back, s);
    // Writing what was read gives the same text again, so loading and saving a file does not alter
    // it.
    EXPECT_EQ(game::SetupText(back), text);

    struct Case {
        const char* text;
        const char* message;
    };
    // Two layers report faults here. The last two texts also lack "red", yet the fault reported is
    // the one inside the list, so the text is parsed in full before its keys are checked. In the
    // last one, 1e999 is too large for a double, and column 65, counted from 1, is its final
    // digit.
    const Case cases[] = {
        {"[]", "s.json: /: expected a set-up ({\"scene\": ..., \"blue\": [...], \"red\": [...]})"},
        {R"({"format": 2, "scene": 1, "blue": [], "red": []})",
         "s.json: /format: a set-up of format 2, from another version of the game (this one "
         "reads format 1)"},
        {R"({"format": 1, "scene": 5, "blue": [], "red": []})",
         "s.json: /scene: expected a battle scene 1 to 4"},
        {R"({"format": 1, "scene": 1, "red": []})", "s.json: /: \"blue\" is missing"},
        {R"({"format": 1, "scene": 1, "blue": [{"unit": "Clubber", "x": "a", "z": 1}], "red": []})",
         "s.json: /blue/0/x: expected a number"},
        {R"({"format": 1, "scene": 1, "blue": [], "red": [{"unit": "Clubber", "x": 1}]})",
         "s.json: /red/0: \"z\" is missing"},
        {R"({"format": 1, "scene": 1, "blue": [], "red": [], "colour": 1})",
         "s.json: /'colour': unknown key (format, scene, blue, red and custom are known)"},
        {R"({"format": 1, "scene": 1, "scene": 2, "blue": [], "red": []})",
         "s.json: /: 'scene' is given twice"},
        // Faults of the text inside a list: the parser's path quotes every segment.
        {R"({"format": 1, "scene": 1, "blue": [{"unit": "Clubber", "x": 1, "x": 2, "z": 1}]})",
         "s.json: /'blue'/'0': 'x' is given twice"},
        {R"({"format": 1, "scene": 1, "blue": [{"unit": "Clubber", "x": 1e999, "z": 1}]})",
         "s.json: /'blue'/'0'/'x': not valid JSON at line 1, column 65"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(game::ReadSetupText(c.text, "s.json", &back, &why)) << c.text;
        EXPECT_EQ(why, c.message) << c.text;
    }
}

// The real game, as the binary runs it, with its save in a folder of the test's own.
class SetupsInTheGame : public ::testing::Test {
protected:
    void SetUp() override { engine::Audio::Install(engine::MakeNullAudioBackend()); }

    static std::unique_ptr<engine::World> Game() { return support::StartedGame(7); }

    // Each battle gets a fresh world started in the same way, so two hashes can differ only
    // through the set-up or the battle seed.
    static std::uint64_t Play(const Army& s, std::uint64_t seed) {
        auto w = Game();
        app::BattleSetup b;
        b.setup = s;
        // The scene is handed over twice, in the set-up and as the battle's own field; both must
        // name the same one.
        b.scene = s.scene;
        b.seed = seed;
        b.maxSeconds = 12;
        return support::PlayOrFail(*w, b).hash;
    }

    // Being a fixture member, the folder exists before SetUp runs and outlives the worlds that the
    // test bodies hold as locals.
    support::SaveFolder save_{"ragtag-setups"};
};

TEST_F(SetupsInTheGame, EveryRoadOfASetupPlaysTheSameBattle) {
    // A sandbox field placed by taps, saved in slot 1 through the panel.
    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 2, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    const int clubber = support::RosterIndex(*battle, "units/Clubber");
    const int spearman = support::RosterIndex(*battle, "units/Spearman");
    // Blue is placed at negative z and red at positive z. A tap on the wrong half would not count
    // for the army expected below.
    for (float x : {-4.0f, 0.0f, 4.0f}) support::Place(*w, *battle, clubber, {x, 0, -8});
    for (float x : {-2.0f, 2.0f}) support::Place(*w, *battle, spearman, {x, 0, 8});
    game::SetupPanel* panel = w->FindObjectOfType<game::SetupPanel>();
    ASSERT_NE(panel, nullptr);
    panel->Open();
    panel->SaveSlot(1);
    EXPECT_EQ(panel->message(), "Saved in slot 1");
    // Taken from the field itself, after the save, and used as the reference for the file, the
    // load and the code.
    const Army placed = battle->CurrentSetup();
    ASSERT_EQ(placed.blue.size(), 3u);
    ASSERT_EQ(placed.red.size(), 2u);
    EXPECT_EQ(placed.scene, 2);

    // The slot's file is the set-up, and loading it over a cleared field gives it back.
    Army saved;
    std::string why;
    ASSERT_TRUE(game::ReadSetupFile(game::SetupSlotPath(1), &saved, &why)) << why;
    EXPECT_EQ(saved, placed);
    // Without this the load could do nothing at all and the comparison below would still pass.
    battle->ClearAllUnits();
    panel->LoadSlot(1);
    EXPECT_EQ(panel->message(), "Loaded slot 1");
    EXPECT_EQ(battle->CurrentSetup(), placed);

    // Its code, read back.
    Army fromCode;
    ASSERT_TRUE(game::ReadSetupCode(game::SetupCode(placed), &fromCode, &why)) << why;
    EXPECT_EQ(fromCode, placed);

    const std::uint64_t played = Play(saved, 5);
    // Three equal zeros would agree without any battle having been recorded.
    EXPECT_NE(played, 0u);
    EXPECT_EQ(Play(fromCode, 5), played);
    // The third road: the field as the panel rebuilt it from the slot.
    EXPECT_EQ(Play(battle->CurrentSetup(), 5), played);
}

TEST_F(SetupsInTheGame, ARefusedSetupLeavesTheFieldAsItWas) {
    auto w = Game();
    game::BattleSystem* battle = support::EnterBattle(*w, 1, {.sandbox = true});
    ASSERT_NE(battle, nullptr);
    support::Frames(*w, 70);
    support::Place(*w, *battle, support::RosterIndex(*battle, "units/Clubber"), {0, 0, -8});
    // One unit already stands on the field, so a refusal that cleared it first would be noticed as
    // well as one that placed something.
    const Army before = battle->CurrentSetup();
    ASSERT_EQ(before.blue.size(), 1u);

    Army outside;
    outside.scene = 1;
    // The first unit is allowed and the second is not. The field must stay unchanged all the same,
    // so the whole set-up has to be checked before any of it is placed. The message counts units
    // from 1.
    outside.blue = {{"Clubber", 0, 0.1f, -8}, {"Clubber", 0, 0.1f, 8}};  // blue in the red area
    Army unknown;
    unknown.scene = 1;
    unknown.blue = {{"Dragon", 0, 0.1f, -8}};
    std::string why;
    EXPECT_FALSE(battle->PlaceSetup(outside, &why));
    EXPECT_EQ(why, "Unit 2 of the blue army (Clubber) stands outside its area");
    EXPECT_FALSE(battle->PlaceSetup(unknown, &why));
    EXPECT_EQ(why, "This set-up has units this version does not know: 'Dragon'");
    EXPECT_EQ(battle->CurrentSetup(), before);

    // A damaged slot says so, stays on disk as it was, and changes nothing on the field.
    game::SetupPanel* panel = w->FindObjectOfType<game::SetupPanel>();
    ASSERT_NE(panel, nullptr);
    // The file is written by hand here, not through the panel, and an output stream does not
    // create missing folders.
    std::filesystem::create_directories(game::SetupFolder());
    { std::ofstream(game::SetupSlotPath(3)) << "{\"format\": 1, \"scene\": "; }
    panel->Open();
    panel->LoadSlot(3);
    EXPECT_EQ(panel->message(), "The set-up in slot 3 cannot be read");
    EXPECT_EQ(battle->CurrentSetup(), before);
    std::ifstream kept(game::SetupSlotPath(3));
    // The broken text must survive the failed load byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"format\": 1, \"scene\": ");
}

TEST(SetupCommand, RefusesASetupThatCannotBePlaced) {
    const auto dir = std::filesystem::temp_directory_path() / "ragtag-setup-command";
    std::filesystem::create_directories(dir);
    Army s;
    s.scene = 1;
    s.blue = {{"Clubber", 0, 0.1f, -8}};
    s.red = {{"Clubber", 0, 0.1f, -8}};  // red in the blue area
    std::string why;
    // Writing does not check where units stand, so an unplaceable set-up can reach the disk; the
    // refusal has to come when it is played.
    ASSERT_TRUE(game::WriteSetupFile((dir / "bad.json").string(), s, &why)) << why;
    engine::Audio::Install(engine::MakeNullAudioBackend());
    auto w = support::StartedGame(1);
    app::BattleSetup b;
    b.setup = s;
    // The path is given so that the error can begin with the file at fault.
    b.setupFile = (dir / "bad.json").string();
    b.scene = 1;
    try {
        app::PlayBattle(*w, b);
        // Reached only if PlayBattle returns normally, which would otherwise let the test pass
        // with no check made.
        ADD_FAILURE() << "played a set-up with a red unit in the blue area";
    } catch (const app::BattleError& e) {
        EXPECT_EQ(e.message,
                  b.setupFile + ": Unit 1 of the red army (Clubber) stands outside its area");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
