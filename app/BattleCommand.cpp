/*
 * Plays one battle without a window and reports it as JSON. BattleMain turns the flags into a
 * BattleSetup, reads the army files, starts a world on scene 0 and hands both to PlayBattle, whose
 * result ResultJson prints. PlayBattle works the game through its own controls: a scene change, a
 * tap for each listed unit, StartGame, then frame after frame until the round finishes or a limit
 * is reached. The steps share the game's singletons and random generator, so the mode, level and
 * seed are set before the scene change and both armies stand before the start. Refusals travel as
 * BattleError and end in exit code 2.
 */
#include "app/BattleCommand.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/StateHash.h"
#include "app/driver/CommandLine.h"
#include "app/driver/PathEval.h"
#include "app/driver/UiActions.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Content.h"
#include "engine/core/ContentJson.h"
#include "engine/core/FileRead.h"
#include "engine/core/Prefs.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Workers.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/TimeControls.h"
#include "game/services/Database.h"

namespace app {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
// PlayBattle turns seconds into frames and back with a plain 60, so a change of this step has to
// be made there too.
constexpr float kFrame = 1.0f / 60.0f;

// Goes to stdout for --help and to stderr after a flag problem. The ranges and defaults in it are
// written by hand, so a changed check in BattleMain or a changed default in BattleSetup needs its
// line here changed as well.
const char* const kUsage =
    "usage: ragtag battle [options]\n"
    "  plays one battle headless and prints one JSON object: winner (blue, red, or none when\n"
    "  the time ran out), simulated_seconds, blue and red {units, survivors, dead},\n"
    "  wall_seconds (of the fight), setup_wall_seconds, hash (of every unit's position and\n"
    "  health at the end: the same binary, seed and armies give the same hash), stats (per\n"
    "  side: lost, kept, kills, damage dealt and taken, the units of most damage, most kills\n"
    "  and the longest alive, and per kind of unit: count, damage dealt and taken, kills)\n"
    "  --mode campaign|sandbox  campaign: the red army of --level on its budget; sandbox: both\n"
    "                           armies free (default: campaign with --level, else sandbox)\n"
    "  --level N             campaign level, 1 to 25 as the player sees them (level 1 is the\n"
    "                        first); its scene unless --scene says otherwise\n"
    "  --scene N             battle scene 1 to 4 (default: the level's, sandbox 1)\n"
    "  --blue FILE           the blue army (needed unless --setup)\n"
    "  --red FILE            the red army (sandbox only)\n"

    "                        an army is a JSON list of {\"unit\": U, \"x\": X, \"z\": Z}: U is a\n"
    "                        roster index or a unit's name (\"Clubber\" or \"units/Clubber\"),\n"
    "                        (X, Z) a point of that team's placement area; units are placed in\n"
    "                        list order by a tap, so a point hidden behind a unit placed\n"
    "                        before it is refused\n"
    "  --setup FILE          a sandbox set-up the game saved (both armies and the scene:\n"
    "                        {\"format\": 1, \"scene\": N, \"blue\": [...], \"red\": [...]}, each\n"
    "                        unit {\"unit\", \"x\", \"y\", \"z\"} placed at its point exactly) in\n"
    "                        place of --blue and --red; --scene overrides its scene\n"
    "  --seed N              seed of the game's random numbers (default 0)\n"
    "  --max-time S          simulated seconds before the battle is called off (default 300)\n"
    "  --time-scale S        the fight at S times normal speed, 0.1 to 4 (default 1): the same\n"
    "                        battle and hash at every scale, in more or fewer frames\n"
    "  --content DIR         content folder; --sounds DIR sound folder\n"
    "  --threads N           threads for the physics step (default 0: the machine's cores, at\n"
    "                        most 8); every count gives the same hash\n"
    "exit codes: 0 the battle was played (whoever won), 2 refused: bad flags, a bad or empty\n"
    "army file, an unknown unit, a point outside the placement area, a campaign army over\n"
    "the level's budget, bad content\n";

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// RosterIndex.
[[noreturn]] void Refuse(const std::string& message) {
    throw BattleError{message};
}

// Joins a file and a JSON pointer: "a.json" and "/3/x" give "a.json: /3/x", and an empty pointer,
// the document's root, is shown as "/".
std::string Where(const std::string& file, const std::string& pointer) {
    return file + ": " + (pointer.empty() ? "/" : pointer);
}

// The game's own view of a registered field, for the values the controller keeps private.
float ReadFloat(engine::World& w, const std::string& path) {
    driver::PathEval eval(w);
    driver::Place p = eval.Resolve(path);
    // The address is untyped, so the cast below is valid only once the resolved field is known to
    // be a float.
    if (!p.type || p.type->kind != engine::TypeDesc::Kind::Float)
        Refuse("internal: " + path + " is not a number");
    return *static_cast<const float*>(p.address);
}

void Frames(engine::World& w, int n) {
    for (int i = 0; i < n; ++i) w.RunFrame(kFrame);
}

// The roster index an army entry names.
int RosterIndex(const game::BattleSystem& battle, const ArmyUnit& u) {
    const auto& roster = battle._prefabs;
    // Built up front because both refusals below quote the whole roster, as index and path pairs
    // joined by commas.
    std::string list;
    for (std::size_t i = 0; i < roster.size(); ++i)
        list += (i ? ", " : "") + std::to_string(i) + " " + roster[i].path;
    // ArmyUnit's index stays -1 when the file gave a name, so a negative index leads on to the
    // search by name.
    if (u.index >= 0) {
        if (static_cast<std::size_t>(u.index) < roster.size()) return u.index;
        Refuse(u.where + "/unit: no roster unit " + std::to_string(u.index) +
               " (the roster: " + list + ")");
    }
    for (std::size_t i = 0; i < roster.size(); ++i) {
        // A name matches either the full path or the part after its last slash: "units/Clubber" is
        // found by "units/Clubber" and by "Clubber". Should two entries share that last part, the
        // first in roster order is taken.
        const std::string& path = roster[i].path;
        const std::size_t slash = path.rfind('/');
        if (path == u.name || (slash != std::string::npos && path.substr(slash + 1) == u.name))
            return static_cast<int>(i);
    }
    Refuse(u.where + "/unit: unknown unit " + engine::QuoteForMessage(u.name) +
           " (the roster: " + list + ")");
}

// One unit placed as the player does it: its button, then a tap where the camera sees the
// point. The tap's own ray is checked first, so a refusal can say why.
void Place(engine::World& w, game::BattleSystem& battle, const ArmyUnit& u, bool blue,
           bool campaign) {
    const int index = RosterIndex(battle, u);
    const char* team = blue ? "blue" : "red";
    if (campaign) {
        // Read again for every unit, so the check sees the money as it stands after the units
        // placed before. A price equal to the money left passes. Testing here, ahead of the tap,
        // lets the refusal name both sums.
        const float money = ReadFloat(w, "BattleSystem.currMoney");
        const float price = ReadFloat(w, "BattleSystem.prices[" + std::to_string(index) + "]");
        if (money < price)
            Refuse(u.where + ": " + battle._prefabs[static_cast<std::size_t>(index)].path +
                   " costs " + engine::FormatFloat(price) + ", only " + engine::FormatFloat(money) +
                   " of the level's money is left");
    }
    // The tap further down carries only a screen position, so the kind of unit has to be chosen
    // before it.
    battle.SetCurrentPlaceableObject(index);

    const std::string point =
        "(" + engine::FormatFloat(u.x) + ", " + engine::FormatFloat(u.z) + ")";
    // The army's point is taken at height 0 and projected to the screen. The limits are half open:
    // on a screen 1280 wide, x = 1279.5 is accepted and x = 1280 is refused.
    engine::Vec2 screen;
    if (!driver::WorldToScreen({u.x, 0, u.z}, &screen) || screen.x < 0 || screen.y < 0 ||
        screen.x >= static_cast<float>(engine::Screen::width()) ||
        screen.y >= static_cast<float>(engine::Screen::height()))
        Refuse(u.where + ": " + point + " is outside the " + team +
               " placement area (off the screen)");
    if (!battle.cam) Refuse("the battle scene has no camera");
    const engine::Ray ray = battle.cam->ScreenPointToRay(screen);
    engine::RaycastHit hit;
    // The tag the ray's hit must carry, which is what keeps each team to its own area.
    const char* tag = blue ? "Respawn" : "RedArea";
    if (!engine::Physics::Raycast(ray.origin, ray.direction, &hit,
                                  std::numeric_limits<float>::infinity(), battle._layerMask) ||
        !hit.entity || !hit.entity->CompareTag(tag)) {
        // The ray may have hit nothing, hence the test of hit.entity first. Movement on the hit
        // entity or one of its parents tells a unit in the way from ground that is not this
        // team's, and the two get different messages.
        const bool onUnit = hit.entity && hit.entity->GetComponentInParent<game::Movement>();
        Refuse(u.where + ": " + point +
               (onUnit ? " is hidden from the camera by a unit placed before it (list farther "
                         "units first)"
                       : std::string(" is outside the ") + team + " placement area"));
    }
    // Held by reference, so the size read after the tap is that of the live list. Growth by
    // exactly one is the proof that the tap placed a unit.
    auto& list = blue ? battle.Team1Stats : battle.Team2Stats;
    const std::size_t before = list.size();
    // The press and the release each get a frame of their own, so the game sees the button go down
    // and come up again, and the next call starts with it released.
    driver::PressAt(screen);
    w.RunFrame(kFrame);
    driver::Release();
    w.RunFrame(kFrame);
    if (list.size() != before + 1) Refuse(u.where + ": the tap at " + point + " placed nothing");
}

TeamCount Count(const std::vector<engine::Ref<game::Movement>>& team) {
    TeamCount c;
    c.units = static_cast<int>(team.size());
    // A reference that no longer points to a unit counts as dead, while units keeps the full list
    // size: five entries with two marked dead and one gone give 5 units and 2 survivors.
    for (const auto& m : team) c.survivors += m && !m->isDead ? 1 : 0;
    return c;
}

// Takes digits only, so signs, spaces and decimal points are refused, while leading zeros pass. At
// most 18 digits are allowed, which keeps the value inside a long long and strtoll from
// overflowing. A number out of range is still written to *out, so callers must look at the result
// first.
bool WholeNumber(const std::string& text, long long lo, long long hi, long long* out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 18)
        return false;
    *out = std::strtoll(text.c_str(), nullptr, 10);
    return *out >= lo && *out <= hi;
}

}  // namespace

// Far more than any army a battle can hold; a bigger file is not one.
constexpr std::size_t kMaxArmyBytes = std::size_t{16} << 20;

// Keeps the file's order, which matters because units are tapped in that order and an earlier one
// can hide a later point. An empty list is returned as it is; BattleMain and PlayBattle refuse it.
std::vector<ArmyUnit> LoadArmy(const std::string& path) {
    std::string text;
    engine::FileReadFault read;
    if (!engine::ReadFileWhole(path, kMaxArmyBytes, &text, &read))
        Refuse(path + ": cannot read the army file: " + read.reason);
    Json doc;
    engine::JsonFault fault;
    // A key given twice would have one of its values silently dropped.
    if (!engine::ParseJsonText(text, true, &doc, &fault))
        Refuse(engine::JsonFaultMessage(path, fault, engine::JsonIndices::Bare));
    if (!doc.is_array()) Refuse(path + ": /: expected a list of units");
    std::vector<ArmyUnit> army;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const Json& e = doc[i];
        const std::string at = "/" + std::to_string(i);
        if (!e.is_object())
            Refuse(Where(path, at) + ": expected {\"unit\": ..., \"x\": ..., \"z\": ...}");
        ArmyUnit u;
        u.where = Where(path, at);
        for (const auto& [key, value] : e.items()) {
            if (key == "unit") {
                // Negative numbers and fractions are not unsigned in the JSON library, so they
                // fall through to the refusal. The bound only keeps the cast to int in range;
                // RosterIndex checks the index against the real roster later.
                if (value.is_number_unsigned() && value.get<std::uint64_t>() < 1000000) {
                    u.index = static_cast<int>(value.get<std::uint64_t>());
                } else if (value.is_string() && !value.get<std::string>().empty()) {
                    u.name = value.get<std::string>();
                } else {
                    Refuse(Where(path, at + "/unit") +
                           ": expected a roster index or a unit's name");
                }
            } else if (key == "x" || key == "z") {
                // Checked as a double, before the value is narrowed to float.
                if (!value.is_number() || !std::isfinite(value.get<double>()) ||
                    std::fabs(value.get<double>()) > 1e6)
                    Refuse(Where(path, at + "/" + key) + ": expected a number");
                (key == "x" ? u.x : u.z) = value.get<float>();
            } else {
                Refuse(Where(path, at + "/" + engine::QuoteForMessage(key)) +
                       ": unknown key (unit, x and z are known)");
            }
        }
        // Unknown keys were refused above, so an entry that passes this loop has exactly these
        // three.
        for (const char* key : {"unit", "x", "z"})
            if (!e.contains(key)) Refuse(Where(path, at) + ": \"" + key + "\" is missing");
        army.push_back(u);
    }
    return army;
}

// Levels 1 to 6 give scene 1, 7 to 13 scene 2, 14 to 20 scene 3 and later ones scene 4. The level
// itself is not checked here; PlayBattle compares it with the battle's level count once the scene
// is loaded.
int SceneOfLevel(int level) {
    return level <= 6 ? 1 : level <= 13 ? 2 : level <= 20 ? 3 : 4;
}

BattleResult PlayBattle(engine::World& w, const BattleSetup& s) {
    // The red list may be empty in a campaign, where the level supplies that army. With a set-up
    // neither list is checked, yet units left in them would still be tapped into place before it,
    // so a caller giving a set-up leaves both empty, as BattleMain does.
    if (!s.setup && s.blue.empty()) Refuse("the blue army is empty");
    if (!s.setup && !s.campaign && s.red.empty()) Refuse("the red army is empty");
    const auto setupStart = Clock::now();
    BattleResult r;
    // An explicit scene wins; 0 stands for the default, so campaign level 8 without a scene is
    // fought in scene 2.
    r.scene = s.scene ? s.scene : s.campaign ? SceneOfLevel(s.level) : 1;
    if (r.scene < 1 || r.scene > 4 || !w.content() || !w.content()->HasScene(r.scene))
        Refuse("--scene " + std::to_string(r.scene) + ": there are battle scenes 1 to 4");

    game::Database* db = game::Database::Instance();
    db->IsSandbox = !s.campaign;
    db->IsEndless = false;
    // The game counts levels from 0, the flag from 1: --level 1 is stored as 0.
    db->continueLevel = s.campaign ? s.level - 1 : 0;
    engine::Random::InitState(s.seed);
    db->ChangeScene(r.scene);
    // These frames carry out the scene change; the battle's instance and the scene index are
    // looked at only afterwards.
    Frames(w, 2);
    game::BattleSystem* battle = game::BattleSystem::Instance();
    if (!battle || w.sceneIndex() != r.scene)
        Refuse("scene " + std::to_string(r.scene) + " has no battle");
    // The number of levels is known only from the loaded battle, so this check cannot come
    // earlier. Testing for less than 1 first keeps a negative level from turning into a huge
    // unsigned number in the cast.
    if (s.campaign && (s.level < 1 || static_cast<std::size_t>(s.level) > battle->LevelCount()))
        Refuse("--level " + std::to_string(s.level) + ": the campaign has levels 1 to " +
               std::to_string(battle->LevelCount()));
    // The planning camera's flight to its pose, as the player waits for it.
    Frames(w, 66);
    // Blue goes first, then red, each in list order. Place casts its ray against the field as it
    // stands, so this order decides which points are hidden.
    for (const ArmyUnit& u : s.blue) Place(w, *battle, u, true, s.campaign);
    for (const ArmyUnit& u : s.red) Place(w, *battle, u, false, s.campaign);
    // A set-up is placed in one call, without Place and its screen, price and area checks;
    // PlaceSetup reports its own reason for refusing.
    if (s.setup) {
        std::string why;
        if (!battle->PlaceSetup(*s.setup, &why)) Refuse(s.setupFile + ": " + why);
        w.RunFrame(kFrame);
    }
    // These look at the battle's own lists, so they also cover what a campaign level or a set-up
    // brought in, which the checks at the top could not see.
    if (battle->Team1Stats.empty()) Refuse("the blue army is empty");
    if (battle->Team2Stats.empty()) Refuse("the red army is empty");

    // Called before the clock is read, so the time the hook takes counts as set-up and not as part
    // of the fight.
    if (s.onFightStart) s.onFightStart();
    const auto fightStart = Clock::now();
    r.setupWallSeconds = std::chrono::duration<double>(fightStart - setupStart).count();
    battle->StartGame();
    if (battle->isPlacing) Refuse("the battle did not start");
    // At normal speed the controls are not touched, so a battle screen without them can still be
    // played.
    if (s.timeScale != 1) {
        auto* controls = w.FindObjectOfType<game::TimeControls>();
        if (!controls) Refuse("this battle screen has no time controls");
        controls->SetScale(s.timeScale);
    }
    // Part of a frame counts as a whole one: 0.06 s is 3.6 frames and gives a limit of 4. The
    // small subtraction keeps a product that rounding left just above a whole number from adding a
    // frame, so 300 s stays 18000.
    const long limit = std::lround(std::ceil(s.maxSeconds * 60 - 1e-6));
    // Simulated frames decide the end; the shown ones are capped too, so that a pause a
    // caller never lifts cannot run for ever.
    const std::int64_t simulatedAtStart = w.time().simulatedFrames;
    long frames = 0;
    long shown = 0;
    // At scale 0.1 a simulated frame takes about ten shown ones, so a factor of 20 leaves twice
    // that, and the added 6000 gives short fights room: 300 s allows 366000 shown frames. With
    // BattleMain's largest time, 1e6 s, the result is 1200006000, which still fits a 32-bit long.
    const long shownLimit = limit * 20 + 6000;
    while (!battle->IsRoundFinished && frames < limit && shown < shownLimit) {
        if (s.onShownFrame) s.onShownFrame(w, shown);
        if (s.runShownFrame)
            s.runShownFrame(w);
        else
            w.RunFrame(kFrame);
        ++shown;
        // Taken from the world's counter and not from the loop, since one shown frame may simulate
        // none or several. The last one can therefore carry the count a little past the limit.
        frames = static_cast<long>(w.time().simulatedFrames - simulatedAtStart);
        if (s.onFrame) s.onFrame();
    }
    r.shownFrames = shown;
    r.speedReached = engine::Time::speedReached();
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - fightStart).count();
    r.simulatedSeconds = static_cast<double>(frames) / 60.0;
    r.blue = Count(battle->Team1Stats);
    r.red = Count(battle->Team2Stats);
    // The flag decides, not the frame count, so a round that finishes on the very last allowed
    // frame still has a winner. Blue wins once counterTeam2 reaches the number of red units: with
    // 12 of them, 12 means blue and 11 means red.
    if (!battle->IsRoundFinished)
        r.winner = "none";
    else
        r.winner = battle->counterTeam2 >= r.red.units ? "blue" : "red";
    r.hash = StateHash(w);
    r.tallies = battle->Tallies();
    r.figures = battle->Figures();
    return r;
}

namespace {

// Figures to the hundredth: the float sums' last digits say nothing.
double Hundredths(float v) {
    // Widened to double before the multiplication, so the rounding works on the float's exact
    // value: 12.3456 becomes 1234.56, then 1235, then 12.35.
    return std::round(static_cast<double>(v) * 100) / 100;
}

nlohmann::ordered_json SideStats(const game::SideFigures& side,
                                 const std::vector<game::UnitTally>& tallies, float seconds) {
    // A negative index means that no unit holds the record, and the entry is then printed as null.
    // The index points into the tallies of the whole battle, which ResultJson passes unsplit for
    // both sides. The value argument picks the figure to show under key.
    auto best = [&tallies](int i, const char* key, auto value) {
        if (i < 0) return nlohmann::ordered_json();
        const game::UnitTally& t = tallies[static_cast<std::size_t>(i)];
        return nlohmann::ordered_json{{"kind", t.kind}, {key, value(t)}};
    };
    nlohmann::ordered_json j;
    j["lost"] = side.lost;
    j["kept"] = side.kept;
    j["kills"] = side.kills;
    j["damage_dealt"] = Hundredths(side.damageDealt);
    j["damage_taken"] = Hundredths(side.damageTaken);
    j["friendly_fire"] = Hundredths(side.friendlyFire);
    j["most_damage"] = best(side.mostDamage, "damage",
                            [](const game::UnitTally& t) { return Hundredths(t.damageDealt); });
    j["most_kills"] =
        best(side.mostKills, "kills", [](const game::UnitTally& t) { return t.kills; });
    j["longest_alive"] = best(side.longestAlive, "seconds", [seconds](const game::UnitTally& t) {
        return Hundredths(game::SecondsAlive(t, seconds));
    });
    // Made an array explicitly so that a side without any kinds prints [] and not null.
    nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
    for (const game::KindFigures& k : side.kinds)
        kinds.push_back({{"kind", k.kind},
                         {"count", k.count},
                         {"damage_dealt", Hundredths(k.damageDealt)},
                         {"damage_taken", Hundredths(k.damageTaken)},
                         {"kills", k.kills}});
    j["kinds"] = kinds;
    return j;
}

}  // namespace

// The ordered JSON type keeps keys as they are inserted, so the order of the statements here is
// the order of the output.
std::string ResultJson(const BattleResult& r, const BattleSetup& s) {
    nlohmann::ordered_json j;
    j["winner"] = r.winner;
    j["simulated_seconds"] = r.simulatedSeconds;
    auto team = [](const TeamCount& c) {
        return nlohmann::ordered_json{
            {"units", c.units}, {"survivors", c.survivors}, {"dead", c.units - c.survivors}};
    };
    j["blue"] = team(r.blue);
    j["red"] = team(r.red);
    j["wall_seconds"] = r.wallSeconds;
    j["setup_wall_seconds"] = r.setupWallSeconds;
    j["hash"] = HashText(r.hash);
    j["mode"] = s.campaign ? "campaign" : "sandbox";
    // Present only in campaign mode, as time_scale below is present only when it differs from 1;
    // readers of the output must allow for both being absent.
    if (s.campaign) j["level"] = s.level;
    j["scene"] = r.scene;
    j["seed"] = s.seed;
    j["stats"] = {{"blue", SideStats(r.figures.blue, r.tallies, r.figures.fightSeconds)},
                  {"red", SideStats(r.figures.red, r.tallies, r.figures.fightSeconds)}};
    // Rounded to thousandths because the scale is kept as a float: 0.1 widened to double is
    // 0.100000001..., which would otherwise be printed with all its digits.
    if (s.timeScale != 1)
        j["time_scale"] = std::round(static_cast<double>(s.timeScale) * 1000) / 1000;
    return j.dump();
}

// Works in a fixed order: read the flags, refuse combinations that clash, install the silent
// services, load the armies, then build the world. A wrong flag is thus reported before any file
// is opened. Only BattleError and ContentError are caught; other exceptions pass to the caller.
int BattleMain(int argc, char** argv,
               const std::function<std::string(const std::optional<std::string>&)>& findContent) {
    // Returns the exit code, so a check can report and leave in one statement.
    auto usage = [](const std::string& problem) {
        std::cerr << "ragtag battle: " << problem << "\n" << kUsage;
        return 2;
    };
    BattleSetup s;
    // Optional, so that a flag left out can be told from one that was given; the combination
    // checks below depend on it.
    std::optional<std::string> mode, blueFile, redFile, setupFile, content, sounds;
    bool levelGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Apart from help, every option takes a value, so a last argument standing alone is wrong
        // either way: "--seed" is told it needs a value, "foo" that it is unknown.
        if (i + 1 >= argc)
            return usage(a.rfind("--", 0) == 0 ? a + " needs a value"
                                               : "unknown argument '" + a + "'");
        // Takes the next argument whatever it looks like, even one that starts with dashes, and
        // moves the loop past it. A flag given twice keeps its last value.
        const std::string v = argv[++i];
        long long n = 0;
        if (a == "--mode") {
            if (v != "campaign" && v != "sandbox")
                return usage("--mode is campaign or sandbox, got '" + v + "'");
            mode = v;
        } else if (a == "--level") {
            // The upper bound is only a rough one; PlayBattle refuses a level beyond those the
            // campaign has.
            if (!WholeNumber(v, 1, 1000, &n))
                return usage("--level needs a level number from 1, got '" + v + "'");
            s.level = static_cast<int>(n);
            levelGiven = true;
        } else if (a == "--scene") {
            if (!WholeNumber(v, 1, 4, &n))
                return usage("--scene is a battle scene 1 to 4, got '" + v + "'");
            s.scene = static_cast<int>(n);
        } else if (a == "--seed") {
            // WholeNumber stops at 18 digits, too few for the largest 64-bit seed, which has 20.
            if (!driver::ParseSeed(v, &s.seed))
                return usage("--seed needs a whole number from 0 to 18446744073709551615, got '" +
                             v + "'");
        } else if (a == "--max-time") {
            char* end = nullptr;
            const double t = std::strtod(v.c_str(), &end);
            // An empty text would pass the *end test, so it is checked by itself; *end catches
            // trailing text such as "5s". Written as !(t > 0), the test also refuses NaN, and the
            // upper bound refuses infinity.
            if (v.empty() || *end || !(t > 0) || t > 1e6)
                return usage("--max-time needs seconds above 0, got '" + v + "'");
            s.maxSeconds = t;
        } else if (a == "--time-scale") {
            char* end = nullptr;
            const double t = std::strtod(v.c_str(), &end);
            // The negated range is false for NaN as well, so that is refused along with values
            // outside 0.1 to 4.
            if (v.empty() || *end || !(t >= 0.1 && t <= 4))
                return usage("--time-scale needs a scale from 0.1 to 4, got '" + v + "'");
            s.timeScale = static_cast<float>(t);
        } else if (a == "--blue") {
            blueFile = v;
        } else if (a == "--red") {
            redFile = v;
        } else if (a == "--setup") {
            setupFile = v;
        } else if (a == "--content") {
            content = v;
        } else if (a == "--sounds") {
            sounds = v;
        } else if (a == "--threads") {
            if (!WholeNumber(v, 0, engine::Workers::kMaxThreads, &n))
                return usage("--threads needs a number from 0 (the machine's cores) to " +
                             std::to_string(engine::Workers::kMaxThreads) + ", got '" + v + "'");
            // Takes effect during parsing, as a setting of the process and not of the BattleSetup,
            // and so before the world is built.
            engine::Workers::SetThreads(static_cast<int>(n));
        } else {
            return usage("unknown option '" + a + "'");
        }
    }
    if (setupFile) {
        if (blueFile || redFile)
            return usage("--setup holds both armies; it takes no --blue or --red");
        if (levelGiven || (mode && *mode == "campaign"))
            return usage("a set-up is a sandbox battle; it takes no --level");
    }
    // An explicit --mode decides; without one, --level alone means campaign. Past this line a
    // level in sandbox mode can only come from an explicit "--mode sandbox", which is refused
    // below.
    s.campaign = mode ? *mode == "campaign" : levelGiven;
    if (s.campaign && !levelGiven) return usage("campaign mode needs --level N");
    if (!s.campaign && levelGiven)
        return usage("--level is for campaign mode; sandbox takes --red FILE");
    if (s.campaign && redFile)
        return usage("campaign mode takes its red army from --level; --red is for sandbox");
    if (!setupFile && !s.campaign && !redFile) return usage("sandbox mode needs --red FILE");
    if (!setupFile && !blueFile) return usage("--blue FILE is needed");

    // A battle never touches the player's saved progress, plays no sound and opens nothing.
    engine::Prefs::Install(std::make_unique<engine::PreferenceStore>());
    if (sounds) engine::AudioClips::SetFolder(*sounds);
    engine::Audio::Install(engine::MakeNullAudioBackend());
    try {
        if (setupFile) {
            game::Setup setup;
            std::string why;
            if (!game::ReadSetupFile(*setupFile, &setup, &why)) throw BattleError{why};
            // Checked here, where the file's name is at hand; PlayBattle would notice an empty
            // side only after placing the set-up.
            if (setup.blue.empty()) throw BattleError{*setupFile + ": the blue army is empty"};
            if (setup.red.empty()) throw BattleError{*setupFile + ": the red army is empty"};
            // Zero means that --scene was not given, as the flag accepts only 1 to 4.
            if (!s.scene) s.scene = setup.scene;
            s.setup = setup;
            s.setupFile = *setupFile;
        } else {
            // Files are read before the world is built, so a bad one is refused without loading
            // any content.
            s.blue = LoadArmy(*blueFile);
        }
        if (!setupFile && s.blue.empty()) throw BattleError{*blueFile + ": the blue army is empty"};
        if (redFile) {
            s.red = LoadArmy(*redFile);
            if (s.red.empty()) throw BattleError{*redFile + ": the red army is empty"};
        }
        engine::World world({findContent(content), s.seed});
        world.content()->ValidateAll();
        // PlayBattle expects a game that has already started and uses the Database instance
        // straight away, so scene 0 is loaded and run for one frame first.
        world.LoadSceneNow(0);
        world.RunFrame(kFrame);
        const BattleResult r = PlayBattle(world, s);
        // Only the result goes to stdout and refusals go to stderr, so a script can parse stdout
        // as a single JSON object.
        std::cout << ResultJson(r, s) << std::endl;
        return 0;
    } catch (const BattleError& e) {
        std::cerr << "ragtag battle: " << e.message << "\n";
        return 2;
    } catch (const engine::ContentError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}

}  // namespace app
