// The automation driver, line by line, against a small scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

#include "app/driver/ScriptDriver.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "tests/support/Battle.h"

using namespace engine;

namespace {

// The probe's enumeration field: scripts read and write it by the names given to the macro below,
// so "Red" prints and sets, while "Green" is refused as not a Side.
enum class Side { Blue, Red };
RAGTAG_ENUM(Side, Blue, Red)

struct Stat {
    // A plain record inside a component's list, there so that a path can step through an index
    // into a field, as in stats[1].health.
    RAGTAG_RECORD(Stat)
    float health = 0;
    std::string name;
};
// The quoted names are what a script writes after the index. Renaming one breaks the lines in the
// tests and the scene content that sets it.
void Stat::Reflect(RecordBuilder<Stat>& r) {
    r.field("health", &Stat::health).field("name", &Stat::name);
}

// One component with a field of each shape the driver has to print, set or compare: numbers, an
// enumeration, references, a list of references, a list of records and text. The defaults here are
// not what the print test expects (speed is 0 here, 650 there), so the test scene supplies the
// starting values.
class DriverProbe : public Component {
    RAGTAG_COMPONENT(DriverProbe)
public:
    // Three floats for three ways a number prints: whole (650), with a fraction (0.5) and in
    // exponent form (1E+07).
    float speed = 0, ratio = 0, big = 0;
    int bumps = 0;
    Side team = Side::Blue;
    // The trailing underscore is needed because friend is a C++ keyword; scripts see the field as
    // plain "friend".
    Ref<Entity> friend_;
    // Must stay unset in the scene: it is the reference that prints "none" and that a longer path
    // cannot step through.
    Ref<Entity> nobody;
    std::vector<Ref<Entity>> targets;
    std::vector<Stat> stats;
    std::string lastWord;
    // The three operations cover the three kinds of call: no argument, a whole number, and text
    // that takes the rest of the line with its spaces. Bumps also serve as the click counter of
    // the pointer tests.
    void Bump() { ++bumps; }
    void Add(int n) { bumps += n; }
    void Say(const std::string& s) { lastWord = s; }
};
RAGTAG_REGISTER(DriverProbe);
// Binds script names to members. A field or operation left out here is unknown to the driver, and
// a line that uses it exits with 2.
void DriverProbe::Reflect(ComponentBuilder<DriverProbe>& r) {
    r.field("speed", &DriverProbe::speed)
        .field("ratio", &DriverProbe::ratio)
        .field("big", &DriverProbe::big)
        .field("bumps", &DriverProbe::bumps)
        .field("team", &DriverProbe::team)
        .field("friend", &DriverProbe::friend_)
        .field("nobody", &DriverProbe::nobody)
        .field("targets", &DriverProbe::targets)
        .field("stats", &DriverProbe::stats)
        .field("lastWord", &DriverProbe::lastWord)
        .op("Bump", &DriverProbe::Bump)
        .op("Add", &DriverProbe::Add)
        .op("Say", &DriverProbe::Say);
}

// Found by type even while disabled, when no enabled one is there.
class DriverSleeper : public Component {
    RAGTAG_COMPONENT(DriverSleeper)
public:
    // Tells the scene's two sleepers apart: 3 on the entity Sleeper, 4 on Sleeper2, so a printed
    // number shows which component a lookup by type chose.
    int naps = 0;
};
RAGTAG_REGISTER(DriverSleeper);
void DriverSleeper::Reflect(ComponentBuilder<DriverSleeper>& r) {
    r.field("naps", &DriverSleeper::naps);
}

// One script line and what it must give. The codes are 0 for a line that worked, 1 for an
// expectation that did not hold and 2 for a line the driver could not carry out.
struct Case {
    const char* line;
    int code;
    const char* output;  // expected in what the line printed
};

// Gives each test a fresh world and driver, so values set by one test do not reach the next.
// Within a test the lines share one world and build on one another.
class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = std::make_unique<World>(
            WorldOptions{std::string(RAGTAG_TEST_CONTENT_DIR) + "/driver", 0});
        // Loaded at once rather than on the next frame, so the first line of a test already finds
        // the scene's entities without a frame having run.
        world_->LoadSceneNow(0);
        driver_ = std::make_unique<driver::ScriptDriver>(*world_, "t.script", out_, err_);
    }
    // The driver was made on this world, so it goes first. The preferences are a member and
    // outlast both, since members are destroyed only after TearDown.
    void TearDown() override {
        driver_.reset();
        world_.reset();
    }
    // Runs one line; returns its exit code, with what it printed in `printed`.
    int Line(const std::string& line, std::string* printed = nullptr) {
        // Both streams are emptied first, so that the text returned belongs to this line alone and
        // not to an earlier one.
        out_.str("");
        err_.str("");
        // The fixed line number 7 is why the expected messages begin with "t.script:7:".
        int code = driver_->RunLine(line, 7);
        // Normal output and errors are joined, so a case can look for its text without saying
        // which stream it went to.
        if (printed) *printed = out_.str() + err_.str();
        return code;
    }
    // Runs the lines in order on one driver, checking each one's exit code and output.
    void RunCases(std::initializer_list<Case> cases) {
        // A failed case does not stop the loop, but later cases may depend on it: "expect
        // DriverProbe.bumps 4" holds only if the earlier "Add 4" ran.
        for (const Case& c : cases) {
            std::string printed;
            EXPECT_EQ(Line(c.line, &printed), c.code) << c.line << "\n" << printed;
            // A search for part of the text, not a full match. An empty expected output is found
            // at position 0 in any text, so such a case checks the exit code alone.
            EXPECT_NE(printed.find(c.output), std::string::npos)
                << c.line << "\n  printed: " << printed;
        }
    }
    std::ostringstream out_, err_;
    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
    std::unique_ptr<driver::ScriptDriver> driver_;
};

}  // namespace

// Reads only, so these cases hold in any order. They cover plain fields, list items and counts, a
// walk through a reference into another component, and the prefixed probes such as text: and pos:,
// which take an entity name or, as with text:DriverProbe.friend, a path that leads to one.
TEST_F(Driver, PrintShowsValuesAsTheGameDoes) {
    RunCases({
        {"print DriverProbe.speed", 0, "DriverProbe.speed = 650\n"},
        {"print DriverProbe.ratio", 0, "= 0.5\n"},
        {"print DriverProbe.big", 0, "= 1E+07\n"},
        {"print DriverProbe.team", 0, "= Red\n"},
        {"print DriverProbe.friend", 0, "= Title\n"},
        {"print DriverProbe.nobody", 0, "= none\n"},
        {"print DriverProbe.targets.count", 0, "= 2\n"},
        {"print DriverProbe.targets[1]", 0, "= Counter\n"},
        {"print DriverProbe.stats[1].health", 0, "= 250.5\n"},
        {"print DriverProbe.stats[0].name", 0, "= brawler\n"},
        {"print DriverProbe.enabled", 0, "= true\n"},
        {"print DriverProbe.friend.Label.text", 0, "= Ragtag test\n"},
        {"print text:Title", 0, "text:Title = Ragtag test\n"},
        {"print text:DriverProbe.friend", 0, "= Ragtag test\n"},
        {"print alpha:Faded", 0, "= 0.5\n"},
        {"print active:Hidden", 0, "= false\n"},
        {"print pos:Probe", 0, "= 1 2 3\n"},
        {"print scale:Title", 0, "= 1\n"},
        {"print localy:Title", 0, "= 400\n"},
        {"print scene", 0, "scene = 0\n"},
        {"print prefs:LASTLEVEL", 0, "= none\n"},
        {"print count:Button", 0, "= 2\n"},  // the hidden one is not active
        {"print Database.GraphicsQuality", 0, "= 1\n"},
    });
}

TEST_F(Driver, SetCallAndExpect) {
    RunCases({
        {"set DriverProbe.speed 2.5", 0, ""},
        {"expect DriverProbe.speed 2.50001", 0, ""},  // within 1e-4
        {"expect DriverProbe.speed 2.6", 1, "t.script:7: expected 2.6, got 2.5"},
        {"set DriverProbe.team Blue", 0, ""},
        {"expect DriverProbe.team Blue", 0, ""},
        {"set DriverProbe.lastWord two words", 0, ""},
        {"expect DriverProbe.lastWord two words", 0, ""},
        {"set DriverProbe.stats[0].health 80", 0, ""},
        {"expect DriverProbe.stats[0].health 80", 0, ""},
        {"set DriverProbe.friend Hidden", 0, ""},
        {"expect DriverProbe.friend Hidden", 0, ""},
        {"call DriverProbe.Add 4", 0, ""},
        {"call DriverProbe.Say hello there", 0, ""},
        {"expect DriverProbe.lastWord hello there", 0, ""},
        {"expect DriverProbe.bumps 4", 0, ""},
        {"set DriverProbe.enabled false", 0, ""},
        {"expect count:DriverProbe 0", 0, ""},
        {"set prefs:CHEAT 3", 0, ""},
        {"expect prefs:CHEAT 3", 0, ""},
        {"del prefs:CHEAT", 0, ""},
        {"expect prefs:CHEAT none", 0, ""},
        {"expect pos:Probe 1 2 3.00001", 0, ""},
        {"expect pos:Probe 1 2", 1, "expected 1 2, got 1 2 3"},
    });
}

// Code 2 keeps a mistake in the script apart from a game that behaves wrongly, which gives 1. The
// messages are checked too, because they must name the word at fault.
TEST_F(Driver, ErrorsOfTheScriptExitWithTwo) {
    RunCases({
        {"jump 3", 2, "t.script:7: unknown command 'jump'"},
        {"print Nope.x", 2, "unknown type 'Nope'"},
        {"print DriverProbe.nope", 2, "unknown field 'nope' of DriverProbe"},
        {"print DriverProbe.targets[5]", 2, "index 5 out of range (count 2)"},
        {"print DriverProbe.nobody.Label", 2, "the reference is none"},
        {"call DriverProbe.Jump", 2, "unknown operation 'Jump' of DriverProbe"},
        {"call DriverProbe.Add", 2, "Add takes an int"},
        {"call DriverProbe.Add x", 2, "expected an integer"},
        {"call DriverProbe.Bump 3", 2, "Bump takes no argument"},
        {"set DriverProbe.speed fast", 2, "expected a number"},
        {"set DriverProbe.team Green", 2, "'Green' is not a Side"},
        {"click Nowhere", 2, "no entity named 'Nowhere'"},
        {"click Hidden", 2, "cannot click 'Hidden': it is not active"},
        {"click Title", 2, "it has no Button"},
        {"key Hyper", 2, "unknown key 'Hyper'"},
        {"wait soon", 2, "wait must be a number"},
        {"frames 1.5", 2, "whole number"},
        // The controller is only found, never made, outside a battle scene.
        {"print BattleSystem.currMoney", 2, "no active BattleSystem"},
    });
}

// The button's place is 960 + 400 = 1360 across and 1080 / 2 = 540 down. A click on Go changes
// currentSceneIndex at once, but the scene itself changes only when a frame runs, hence "expect
// scene 0" before "frames 1" and "expect scene 1" after it.
TEST_F(Driver, ClicksTapsAndTime) {
    RunCases({
        {"click Counter", 0, ""},
        {"expect DriverProbe.bumps 1", 0, ""},
        // The Counter button sits 400 right of the centre of 1920x1080.
        {"tap 1360 540", 0, ""},
        {"expect DriverProbe.bumps 2", 0, ""},
        {"tap 100 100", 0, ""},
        {"expect DriverProbe.bumps 2", 0, ""},
        {"click Go", 0, ""},
        {"expect Database.currentSceneIndex 1", 0, ""},
        {"expect scene 0", 0, ""},
        {"frames 1", 0, ""},
        {"expect scene 1", 0, ""},
        {"expect active:Battlefield true", 0, ""},
        {"until scene 0 0.5", 1, "expected 0, got 1"},
        {"call Database.ChangeScene 0", 0, ""},
        {"until scene 0 0.5", 0, ""},
        {"print active:Title", 0, "true"},
    });
    // The until that fails runs through its whole half second, 30 frames, and the taps and "frames
    // 1" add more.
    EXPECT_GT(Time::frameCount(), 30);
}

// A count too big for the frame counter is an error of the script, refused before any frame
// runs: it was once cut to 0 frames (or to an instant failure of `until`).
TEST_F(Driver, CountsTooBigForAFrameCountAreRefused) {
    // Taken before the refused lines, so the check after them can show that not one frame ran.
    const std::int64_t before = Time::frameCount();
    // At 60 frames a second the limit is a signed 64-bit count, 9223372036854775807. The frames
    // case is one above it; 1.6e17 seconds would be 9.6e18 frames, just too many; 1e18 seconds
    // would be 6e19.
    RunCases({
        {"frames 1e19", 2, "t.script:7: frames 1e19 is more frames than a count holds"},
        {"frames 9223372036854775808", 2, "more frames than a count holds"},
        {"wait 1e300", 2, "t.script:7: wait 1e300 s is more frames than a count holds"},
        {"wait 1.6e17", 2, "more frames than a count holds"},
        {"until scene 5 1e300", 2, "t.script:7: until's time limit 1e300 s is more frames"},
        {"until scene > 5 1e18", 2, "until's time limit 1e18 s is more frames"},
    });
    EXPECT_EQ(Time::frameCount(), before);
    // What fits still runs, and the fuzz harness reads the same counts.
    RunCases({{"frames 2", 0, ""}, {"wait 0.05", 0, ""}, {"until scene 0 1e15", 0, ""}});
    // Two frames, then 0.05 s as three, then none: the scene is already 0, so until ends at once.
    // Its limit of 1e15 s is 6e16 frames, which fits.
    EXPECT_EQ(Time::frameCount(), before + 5);
    using driver::ScriptDriver;
    EXPECT_EQ(ScriptDriver::FramesAsked("frames 2"), 2);
    EXPECT_EQ(ScriptDriver::FramesAsked("wait 0.05"), 3);
    // For until this is the most it may run, 2 s at 60 frames each, not what it will run: the
    // condition may hold sooner.
    EXPECT_EQ(ScriptDriver::FramesAsked("until scene > 0 2"), 120);
    EXPECT_EQ(ScriptDriver::FramesAsked("tap 1 2"), 2);
    // Zero means the line runs no frames, which differs from no value at all, the answer for a
    // line whose count is too large or not a number.
    EXPECT_EQ(ScriptDriver::FramesAsked("print scene"), 0);
    for (const char* refused : {"frames 1e19", "wait 1e300", "until scene 5 1e300", "wait x"})
        EXPECT_EQ(ScriptDriver::FramesAsked(refused), std::nullopt) << refused;
}

// A drag is held from its first frame to its last and moves in even steps from its start to
// its end; a move only moves. Screen pixels here are reference units (1920x1080).
TEST_F(Driver, DragHoldsThePointerWhileItMovesInASteadyLine) {
    // The pointer as one frame saw it.
    struct Seen {
        Vec2 at;
        bool held;
    };
    std::vector<Seen> seen;
    // The hook runs once per frame and writes into a local list by reference, so no frame may run
    // on this driver after the test body ends. TearDown drops the driver without running one.
    driver_->SetFrameHook([&] { seen.push_back({Input::pointerPosition(), Input::GetPointer()}); });
    ASSERT_EQ(Line("drag 100 200 400 500 0.05"), 0);  // 3 frames of movement
    ASSERT_EQ(seen.size(), 5u);
    // The first frame presses at the start, three frames move by 100 each, and the last lifts the
    // button where the movement ended, so 400 comes twice. Y goes from 200 to 500 and is always x
    // + 100.
    const float xs[] = {100, 200, 300, 400, 400};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(seen[i].at.x, xs[i], 0.01);
        EXPECT_NEAR(seen[i].at.y, xs[i] + 100, 0.01);
        // Held in frames 0 to 3 and lifted in frame 4, so the pointer has reached the end before
        // it lets go.
        EXPECT_EQ(seen[i].held, i < 4);
    }
    seen.clear();
    // A move runs no frame of its own; the one entry below comes from "frames 1".
    ASSERT_EQ(Line("move 700 50"), 0);
    ASSERT_EQ(Line("frames 1"), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].at.x, 700, 0.01);
    EXPECT_FALSE(seen[0].held);
    // A drag of no time still moves in one frame. A button clicks only when pressed and lifted
    // on it, so a drag onto it or off it clicks nothing, and a tap still does.
    seen.clear();
    ASSERT_EQ(Line("drag 10 10 20 20 0"), 0);
    // One frame to press, one to move and one to lift.
    EXPECT_EQ(seen.size(), 3u);
    RunCases({
        {"drag 1360 540 100 100 0.1", 0, ""},
        {"expect DriverProbe.bumps 0", 0, ""},
        {"drag 100 100 1360 540 0.1", 0, ""},
        {"expect DriverProbe.bumps 0", 0, ""},
        {"tap 1360 540", 0, ""},
        {"expect DriverProbe.bumps 1", 0, ""},
        {"dragworld 0 0 1 0 0.1", 0, ""},
        {"moveworld 0 0", 0, ""},
        {"dragworld 0 0 0 -30 0.1", 2, "dragworld: no active camera sees that point"},
        {"moveworld 0 -30", 2, "moveworld: no active camera sees that point"},
        {"drag 1 2 3 4", 2, "drag takes X1 Y1 X2 Y2 SECONDS"},
        {"drag 1 2 3 4 -1", 2, "drag's time must not be negative"},
        {"drag 1 2 x 4 1", 2, "must be a number"},
        {"move 1", 2, "must be a number"},
    });
    using driver::ScriptDriver;
    // 0.05 s is three frames of movement, and the press and the lift add two. With no time it is 1
    // + 2 = 3, the same counts the drags above really ran.
    EXPECT_EQ(ScriptDriver::FramesAsked("drag 1 2 3 4 0.05"), 5);
    EXPECT_EQ(ScriptDriver::FramesAsked("dragworld 0 0 1 1 0"), 3);
    EXPECT_EQ(ScriptDriver::FramesAsked("drag 1 2 3 4 1e300"), std::nullopt);
    EXPECT_EQ(ScriptDriver::FramesAsked("move 1 2"), 0);
}

TEST_F(Driver, TapWorldHitsWhatTheCameraSees) {
    // The camera at (0, 10, -10) looks 45 degrees down at the origin: the middle of the screen.
    std::string printed;
    EXPECT_EQ(Line("tapworld 0 0", &printed), 0) << printed;
    // From the camera the point lies 10 down and 20 back. Along a view that looks 45 degrees down
    // and forward that comes to about 7.1 - 14.1 = -7, a negative depth, so no screen point stands
    // for it.
    EXPECT_EQ(Line("tapworld 0 -30", &printed), 2);  // behind the camera
    EXPECT_NE(printed.find("no active camera sees that point"), std::string::npos);
}

TEST_F(Driver, AWholeScriptStopsAtItsFirstFailure) {
    std::istringstream script(
        "# comment\n\n"
        "expect scene 0\n"
        "expect scene 3\n"
        "print scene\n");
    EXPECT_EQ(driver_->Run(script), 1);
    EXPECT_NE(err_.str().find("t.script:4: expected 3, got 0"), std::string::npos) << err_.str();
    // The print after the failure must leave no trace, which shows that the run stopped there
    // instead of only remembering the code.
    EXPECT_EQ(out_.str().find("scene ="), std::string::npos);
}

// Sleeper starts disabled and Sleeper2 enabled, so the type first leads to 4. With both off it
// falls back to Sleeper and reads 3, and switching that one on by type leaves Sleeper2 off.
TEST_F(Driver, ATypeReachesADisabledComponentWhenNoEnabledOneIsThere) {
    RunCases({
        // The enabled one first; a component of an inactive entity never.
        {"print DriverSleeper.naps", 0, "= 4\n"},
        {"set Sleeper2.DriverSleeper.enabled false", 0, ""},
        {"expect count:DriverSleeper 0", 0, ""},
        {"expect DriverSleeper.enabled false", 0, ""},
        {"expect DriverSleeper.naps 3", 0, ""},
        {"print Sleeper.DriverSleeper.naps", 0, "= 3\n"},
        // So a script can switch it back on by its type.
        {"set DriverSleeper.enabled true", 0, ""},
        {"expect count:DriverSleeper 1", 0, ""},
        {"expect Sleeper.DriverSleeper.enabled true", 0, ""},
        {"expect Sleeper2.DriverSleeper.enabled false", 0, ""},
        {"print Camera.enabled", 0, "= true\n"},
    });
}

// Turned prints 350 270 0, which equals -10 -90 0 after a full turn. Near the wrap the difference
// goes the short way round: 359.99995 is 0.00005 from 0, within the tolerance, while 90 against
// 270 is half a turn off.
TEST_F(Driver, VelocityAndRotationProbes) {
    RunCases({
        {"print rot:Probe", 0, "rot:Probe = 0 0 0\n"},
        {"print rot:Turned", 0, "= 350 270 0\n"},
        // Angles are equal modulo 360, within the same 1e-4.
        {"expect rot:Turned -10 -90 0", 0, ""},
        {"expect rot:Turned 350 270 0.00005", 0, ""},
        {"expect rot:Turned 350 270 359.99995", 0, ""},
        {"expect rot:Turned 350 90 0", 1, "expected 350 90 0, got 350 270 0"},
        {"expect rot:Turned 350 270", 1, "expected 350 270, got 350 270 0"},
        // The world rotation, not the local one.
        {"print rot:Yawed/Nudged", 0, "= 0 280 0\n"},
        {"print rot:Main Camera", 0, "= 45 0 0\n"},
        {"print vel:Faller", 0, "vel:Faller = 0 0 0\n"},
        {"print vel:Probe", 2, "t.script:7: 'Probe' has no Rigidbody"},
        {"print rot:Nowhere", 2, "no entity named 'Nowhere'"},
        {"print vel:Nowhere", 2, "no entity named 'Nowhere'"},
        {"wait 1", 0, ""},
        // A second of falling from rest.
        {"expect vel:Faller 0 0 0", 1, "expected 0 0 0, got 0 -9."},
        {"expect vel:Faller.Rigidbody 0 0 0", 1, "got 0 -9."},
    });
    std::string printed;
    ASSERT_EQ(Line("print vel:Faller", &printed), 0);
    std::istringstream numbers(printed.substr(printed.find('=') + 1));
    // Each starts at a value its check rejects, so a number that the stream never reaches cannot
    // pass by accident.
    float x = 1, y = 0, z = 1;
    numbers >> x >> y >> z;
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, 0);
    // One second at 9.81 gives about -9.81. One frame adds about 0.16, so the margin allows for a
    // step more or less, but not for two.
    EXPECT_NEAR(y, -9.81f, 0.25f) << printed;
}

// The tolerance of equality also governs order: 2.5 against 2.49995 differs by 0.00005, so it
// counts as equal, which makes > false and >= true. Names, text and vectors know only equal and
// not equal; an order asked of them fails with code 1 and is not a script error.
TEST_F(Driver, ComparisonsInExpectAndUntil) {
    RunCases({
        {"set DriverProbe.speed 2.5", 0, ""},
        {"expect DriverProbe.speed > 2", 0, ""},
        {"expect DriverProbe.speed > 2.5", 1, "t.script:7: expected > 2.5, got 2.5"},
        // Within 1e-4 is equal, as for equality: not greater, not less.
        {"expect DriverProbe.speed > 2.49995", 1, "expected > 2.49995, got 2.5"},
        {"expect DriverProbe.speed >= 2.50005", 0, ""},
        {"expect DriverProbe.speed >= 2.6", 1, "expected >= 2.6, got 2.5"},
        {"expect DriverProbe.speed < 3", 0, ""},
        {"expect DriverProbe.speed < 2.50005", 1, "expected < 2.50005, got 2.5"},
        {"expect DriverProbe.speed <= 2.49995", 0, ""},
        {"expect DriverProbe.speed <= 2.4", 1, "expected <= 2.4, got 2.5"},
        {"expect DriverProbe.speed != 3", 0, ""},
        {"expect DriverProbe.speed != 2.50005", 1, "expected != 2.50005, got 2.5"},
        {"expect DriverProbe.bumps >= 0", 0, ""},
        {"expect DriverProbe.team != Blue", 0, ""},
        {"expect DriverProbe.team != Red", 1, "expected != Red, got Red"},
        {"expect DriverProbe.lastWord != two words", 0, ""},
        {"expect pos:Probe != 1 2 3.00001", 1, "expected != 1 2 3.00001, got 1 2 3"},
        {"expect pos:Probe != 1 2 4", 0, ""},
        {"expect rot:Turned != -10 -90 0", 1, "got 350 270 0"},
        // Whole numbers that print as text order too.
        {"expect count:Button > 1", 0, ""},
        {"expect scene < 1", 0, ""},
        {"set prefs:LEVEL 3", 0, ""},
        {"expect prefs:LEVEL <= 3", 0, ""},
        // Values that are not one number are never greater or less.
        {"expect prefs:MISSING > 0", 1, "expected > 0, got none"},
        {"expect pos:Probe > 0", 1, "expected > 0, got 1 2 3"},
        {"expect DriverProbe.team < 1", 1, "expected < 1, got Red"},
        {"until DriverProbe.speed > 2 1", 0, ""},
        {"until scene > 0 0.1", 1, "expected > 0, got 0"},
        {"call Database.ChangeScene 1", 0, ""},
        {"until scene >= 1 0.5", 0, ""},
        {"until scene != 1 0.1", 1, "expected != 1, got 1"},
    });
}

// These exit with 2 before any value is compared; even "= 650", which would hold, is refused. In
// until the last word is the time limit, so "> 5" reads 5 as seconds and finds no value after the
// sign.
TEST_F(Driver, BadComparisonsAreRefused) {
    RunCases({
        {"expect DriverProbe.speed >", 2, "t.script:7: '>' needs a value after it"},
        {"expect DriverProbe.speed !=", 2, "'!=' needs a value after it"},
        {"expect DriverProbe.speed > fast", 2, "'>' compares with one number, got 'fast'"},
        {"expect DriverProbe.speed <= 1 2", 2, "'<=' compares with one number, got '1 2'"},
        {"expect DriverProbe.speed < nan", 2, "'<' compares with one number, got 'nan'"},
        {"expect DriverProbe.speed == 2.5", 2, "unknown comparison '=='"},
        {"expect DriverProbe.speed => 2.5", 2, "unknown comparison '=>'"},
        {"expect DriverProbe.speed = 650", 2, "unknown comparison '='"},
        {"expect DriverProbe.speed >3", 2, "put a space after '>' in '>3'"},
        {"expect DriverProbe.speed >=3", 2, "put a space after '>=' in '>=3'"},
        {"expect DriverProbe.speed !=650", 2, "put a space after '!=' in '!=650'"},
        {"until DriverProbe.speed > 5", 2, "'>' needs a value after it"},
        {"until DriverProbe.speed > fast 1", 2, "'>' compares with one number, got 'fast'"},
        {"until DriverProbe.speed > 3", 2, "'>' needs a value after it"},
        {"until DriverProbe.speed", 2, "until takes EXPR [OP] VALUE SECONDS"},
    });
}

// What a recorded session keeps: the lines that act on the game without input, and nothing
// else; the replay refuses the rest by the same list.
TEST_F(Driver, TheListenerHearsExactlyTheRecordedCommands) {
    std::vector<std::string> heard;
    // The listener is given the line as it was written, so a recorded session can be played back
    // word for word.
    driver_->SetActionListener([&](const std::string& line) { heard.push_back(line); });
    struct Recorded {
        const char* line;
        bool heard;
    };
    for (Recorded c : std::initializer_list<Recorded>{
             {"set DriverProbe.speed 3", true},
             {"call DriverProbe.Bump", true},
             {"click Counter", true},
             {"set prefs:X 1", true},
             {"del prefs:X", true},
             {"ads 1 rewarded none", true},
             {"print scene", false},
             {"expect scene 0", false},
             {"until scene 0 1", false},
             {"frames 1", false},
             {"wait 0", false},
             {"tap 1 1", false},
             {"press 1 1", false},
             {"release", false},
             {"tapworld 0 0", false},
             {"move 1 1", false},
             {"moveworld 0 0", false},
             {"drag 1 1 2 2 0", false},
             {"dragworld 0 0 1 0 0", false},
             {"key Space", false},
             {"screenshot none.png", false},
         }) {
        // Emptied for each case, so the comparison below also catches a line that is reported
        // twice.
        heard.clear();
        std::string printed;
        // Each line has to succeed, since a failed one is not reported and would look the same as
        // a command that is not recorded.
        EXPECT_EQ(Line(c.line, &printed), 0) << c.line << "\n" << printed;
        EXPECT_EQ(heard, c.heard ? std::vector<std::string>{c.line} : std::vector<std::string>{})
            << c.line;
        // The first word alone decides. "release" has no space, so find returns npos and substr
        // keeps the whole word.
        std::string command = std::string(c.line).substr(0, std::string(c.line).find(' '));
        // Checks that the list a replay asks agrees with what the listener heard; if the two
        // differed, a recording could hold lines its own replay refuses.
        EXPECT_EQ(driver::ScriptDriver::IsRecordedCommand(command), c.heard) << command;
    }
    EXPECT_TRUE(driver::ScriptDriver::IsRecordedCommand("adoutcome"));
    EXPECT_FALSE(driver::ScriptDriver::IsRecordedCommand("jump"));
    // A line that fails did not act, and is not kept.
    heard.clear();
    // "set" is a recorded command, so it is the failure and not the word that keeps this line out;
    // "jump" is no command at all.
    EXPECT_EQ(Line("set DriverProbe.speed fast"), 2);
    EXPECT_EQ(Line("jump 3"), 2);
    EXPECT_TRUE(heard.empty());
}
