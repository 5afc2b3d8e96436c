/*
 * Records the battle round being played and can set the same round up again to check that it goes
 * the same way. The start observer opens a recording; from then on simulated frames are counted
 * and state hashes stored at a fixed beat and at the decision. Watching loads the scene, places
 * units from the planning hook, starts the round from frame input, then compares each new hash
 * with the recorded one. Exact frames and restored random states keep the two runs in step.
 * Records also travel as JSON text, and InstallRoundReplays must run first, since it connects the
 * game's hooks to the recorder.
 */
#include "app/ReplayRound.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/StateHash.h"
#include "app/driver/ScriptDriver.h"
#include "engine/core/FileRead.h"
#include "engine/core/FileWrite.h"
#include "engine/core/Prefs.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "game/units/Movement.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Written as the value of "ragtag_round"; the reader refuses any other number, so raising it shuts
// out every file saved before.
constexpr int kRoundFormat = 1;
// Compare pairs checks by their place in the list, so both runs must use the same beat. The file
// stores this number and the reader refuses a different one. A round of 150 frames gets checks at
// 60, 120 and 150.
constexpr std::int64_t kCheckEvery = 60;
// 8 MiB, which is 8388608 bytes, is the most Load will read of a file.
constexpr std::size_t kMaxRoundBytes = std::size_t{8} << 20;
// A round longer than this (simulated frames: an hour) is no round of ours.
constexpr std::int64_t kMaxFrames = std::int64_t{60} * 3600;

// Kept outside the recorder, so the path can be set while there is no world. An empty path means
// Save falls back to the replays folder.
std::string& ReplayOut() {
    static std::string path;
    return path;
}

// What watching a round again is doing, frame by frame: a new scene to settle, the result
// panel's way back to planning, the armies to place, the start.
enum class Phase { Idle, Scene, Place, Begin };

// The one recorder of the world: a frame system, so that it counts simulated frames however
// the time controls run them (none while paused, four a shown frame at 4x).
class RoundRecorder final : public engine::FrameSystem {
public:
    // Hears every round start, a player's or a watched one. The new round is recorded in either
    // case, so a replay that reaches its decision becomes the last round in its turn.
    void Begin(const game::BattleSystem& battle) {
        // Cleared before the capture, so a start that cannot be captured leaves no recording
        // running. If a watched round was being started, phase_ then stays at Begin and OnInput
        // gives up.
        recording_ = false;
        if (!game::CaptureRoundStart(battle, &current_.start)) return;
        current_.checks.clear();
        current_.frames = 0;
        // Taken before any frame of the round is counted. A difference here means the armies
        // already stood differently, which is reported as frame 0.
        current_.startHash = HashText(StateHash(engine::World::Current()));
        // How long the scene had been running when the round started. Plan adds it to the new
        // scene's load frame to find the frame to start on.
        current_.sceneAge = Now() - sceneStart_;
        // The cast is there to fill the Ref; battle_ is used for nothing but telling whether the
        // same battle is still on the screen.
        battle_ = const_cast<game::BattleSystem*>(&battle);
        // One battle can decide several rounds, so the end is seen as a rise above this count, not
        // as a count above zero.
        decidedAtStart_ = battle.decidedRounds;
        recording_ = true;
        if (phase_ == Phase::Begin) {
            phase_ = Phase::Idle;
            // The start must be the watched one's; anything else is another round.
            if (watched_ && current_.start == watched_->start) {
                // Set before the hashes are compared, because Differ clears it again: a round that
                // starts in another state is still recorded but no longer compared.
                comparing_ = true;
                state_ = WatchState::Watching;
                if (current_.startHash != watched_->startHash)
                    Differ(0, "the armies stood otherwise at the start: hash " +
                                  current_.startHash + ", recorded " + watched_->startHash);
            } else {
                Differ(0, "the round started from another set-up or random state");
            }
        } else {
            // A start that OnInput did not make. If a replay was still being watched, the player's
            // own round has taken its place and the replay can no longer be judged.
            comparing_ = false;
            if (state_ == WatchState::Watching) Differ(0, "another round was started");
        }
    }

    // The zero point for sceneAge, and in a replay for startFrame_.
    void OnSceneLoading(int) override { sceneStart_ = Now(); }

    void OnSimulatedFrame() override {
        if (!recording_) return;
        game::BattleSystem* b = game::BattleSystem::Find();
        if (!b || b != battle_.get()) {
            // The scene was left before the round was decided: nothing to keep.
            recording_ = false;
            if (comparing_) Differ(current_.frames, "the battle was left before its end");
            return;
        }
        // Counted before the check, so the first simulated frame after the start is frame 1, and
        // frame 0 stays free for faults at the start itself.
        ++current_.frames;
        // The deciding frame always gets a check, even off the beat, and one check serves when
        // both fall together: a round of 120 frames has checks at 60 and 120, not a third.
        const bool ended = b->decidedRounds > decidedAtStart_;
        if (!ended && current_.frames % kCheckEvery != 0 && current_.frames < kMaxFrames) return;
        current_.checks.push_back({current_.frames, HashText(StateHash(engine::World::Current()))});
        if (comparing_) Compare(ended);
        // A round that reaches the frame limit undecided is dropped and last_ keeps the round
        // before it. Only a decided round is worth saving or watching.
        if (ended || current_.frames >= kMaxFrames) {
            recording_ = false;
            if (ended) {
                // A copy, since current_ is filled anew at the next start.
                last_ = std::make_unique<RecordedRound>(current_);
                lastBattle_ = b;
                lastDecided_ = b->decidedRounds;
            }
        }
    }

    // Sets the replay going and returns; the placing and the start follow in later frames through
    // Plan and OnInput. True means only that the scene was asked for, not that the round matched.
    bool Watch(std::string* error) {
        // A loaded file goes before the last round played, but for one watch only: loaded_ is
        // emptied below, and the next call takes last_ again.
        const RecordedRound* round = loaded_ ? loaded_.get() : last_.get();
        if (!round) return Fail(error, "no round has been played to watch again");
        // A copy of its own, because the replay is recorded too and will replace last_ when it is
        // decided.
        watched_ = std::make_unique<RecordedRound>(*round);
        loaded_.reset();
        game::Database* db = game::Database::Instance();
        game::BattleSystem* b = game::BattleSystem::Find();
        state_ = WatchState::Watching;
        difference_.clear();
        // An earlier replay may still be running. With comparing_ cleared, OnSimulatedFrame drops
        // it quietly when the scene changes and does not report the new watch as a battle left
        // early.
        comparing_ = false;
        // The round's own battle, loaded anew even when it is the one on the screen: a round
        // that followed another in its scene began with a fresh start, which the replay
        // makes at the same point of its planning.
        (void)b;
        const game::RoundStart& start = watched_->start;
        // The mode flags must be set before the scene is loaded. Level 0 outside an endless run
        // means a sandbox round.
        db->IsSandbox = start.level == 0 && !start.endless;
        db->IsEndless = start.endless;
        // continueLevel counts from 0 where the recorded level counts from 1, so level 3 sets it
        // to 2.
        if (start.level) db->continueLevel = start.level - 1;
        if (start.endless) db->currentRound = start.endlessRound;
        db->ChangeScene(start.setup.scene);
        phase_ = Phase::Scene;
        return true;
    }

    // The target is the given path, else the one from SetRoundReplayOut, else last-round.json in
    // the replays folder, where each save replaces the one before. written is filled only when the
    // file was written.
    bool Save(const std::string& path, std::string* written, std::string* error) {
        if (!last_) return Fail(error, "no round has been decided yet");
        std::string target = path.empty() ? ReplayOut() : path;
        const bool inSaveFolder = target.empty();
        if (target.empty()) {
            const std::string folder = RoundReplayFolder();
            if (folder.empty()) return Fail(error, "there is no user data folder to save in");
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) return Fail(error, "cannot make " + folder + ": " + ec.message());
            target = (fs::path(folder) / "last-round.json").string();
        }
        if (!engine::WriteFileWhole(target, RoundReplayText(*last_), error)) return false;
        // Told only for the default folder; a path given by the caller or set beforehand skips
        // this, even if it happens to lie in that folder.
        if (inSaveFolder) engine::SaveFolderChanged();
        if (written) *written = target;
        return true;
    }

    // Keeps the round for the next Watch and starts nothing. A file that fails to read leaves an
    // earlier loaded round in place, since loaded_ changes only at the end.
    bool Load(const std::string& file, std::string* error) {
        std::string text;
        engine::FileReadFault fault;
        if (!engine::ReadFileWhole(file, kMaxRoundBytes, &text, &fault))
            return Fail(error, "cannot read " + file + ": " + fault.reason);
        auto round = std::make_unique<RecordedRound>();
        if (!ReadRoundReplayText(text, file, round.get(), error)) return false;
        loaded_ = std::move(round);
        return true;
    }

    // Whether the round just decided on this screen is the one kept.
    bool CanReplay(const game::BattleSystem& b) const {
        // The count must match too. When a later round in the same battle is decided without being
        // kept, decidedRounds has moved past lastDecided_ and the older record is not offered in
        // its place.
        return last_ && phase_ == Phase::Idle && lastBattle_.get() == &b &&
               b.decidedRounds == lastDecided_;
    }

    // Whether a watched round is still to be placed, started or decided.
    bool Busy() const {
        // The phase covers everything up to the start; afterwards phase_ is Idle and comparing_
        // stays set until a match or a difference clears it.
        return phase_ != Phase::Idle || (state_ == WatchState::Watching && comparing_);
    }
    const RecordedRound* Watched() const { return watched_.get(); }
    WatchState State() const { return state_; }
    const std::string& Difference() const { return difference_; }
    // Setting the phase to Idle stops Plan and OnInput from going on with the set-up. The reason
    // is kept only while the state is Watching, so a verdict already reached is not overwritten.
    void GiveUp(const std::string& why) {
        phase_ = Phase::Idle;
        if (state_ == WatchState::Watching) Differ(current_.frames, why);
    }

private:
    static bool Fail(std::string* error, std::string why) {
        if (error) *error = std::move(why);
        return false;
    }

    // Ends the comparison at the first difference; later ones would follow from it and say nothing
    // new. The last matching check is added to the text, so the search is narrowed to at most one
    // beat of frames. A matched_ of 0 means none has matched yet.
    void Differ(std::int64_t frame, const std::string& why) {
        state_ = WatchState::Differs;
        comparing_ = false;
        difference_ =
            "replay differs from the recording at frame " + std::to_string(frame) + ": " + why;
        if (matched_) difference_ += " (it matched at frame " + std::to_string(matched_) + ")";
    }

    // Called right after a check is added. Both lists follow the same beat, so the same index
    // means the same frame unless one of the runs has ended.
    void Compare(bool ended) {
        const std::size_t i = current_.checks.size() - 1;
        const RoundCheck& mine = current_.checks[i];
        const std::vector<RoundCheck>& want = watched_->checks;
        // Reached when the recording ended on the beat and the replay went on: recorded to 120
        // with two checks, the replay's check at 180 has index 2 and no partner.
        if (i >= want.size()) return Differ(mine.frame, "the recorded round had ended by then");
        // The frames part when just one run has ended between beats. With 150 frames recorded, a
        // replay decided at 130 meets the check for 150, and a replay still fighting at 180 meets
        // that same check from the other side.
        if (want[i].frame != mine.frame)
            return Differ(mine.frame, ended ? "the round ended here in the replay, not in the "
                                              "recording (at frame " +
                                                  std::to_string(watched_->frames) + ")"
                                            : "the recorded round ended at frame " +
                                                  std::to_string(want[i].frame));
        if (want[i].hash != mine.hash)
            return Differ(mine.frame, "hash " + mine.hash + ", recorded " + want[i].hash);
        matched_ = mine.frame;
        if (ended) {
            // An end that falls on a beat can agree in frame and hash and still come too early:
            // decided at 120 against a recording of 150 frames, it leaves the check for 150
            // unused.
            if (i + 1 != want.size() || mine.frame != watched_->frames)
                return Differ(mine.frame,
                              "the round ended here in the replay, not in the "
                              "recording");
            state_ = WatchState::Matched;
            comparing_ = false;
        }
    }

public:
    // The simulated frame the watched round starts on: as long after its scene's load (or
    // its planning's fresh start) as the recorded one, so that whatever in the scene settles
    // or sleeps meanwhile does so alike.
    std::int64_t StartFrame() const { return startFrame_; }
    // Simulated frames, not shown ones, so a pause or a faster speed does not shift the timetable.
    static std::int64_t Now() { return engine::World::Current().time().simulatedFrames; }

    // In the planning controller's Update: the fresh start where the recorded planning had
    // one, each unit placed as many frames before the start as the player placed it, and
    // each one the player took away again taken away as long before it.
    void Plan(game::BattleSystem& b) {
        // Runs only between Watch and the last placement or removal. Each call does what is due on
        // the present frame, so it has to be called on every frame on which something is due.
        if (phase_ != Phase::Scene && phase_ != Phase::Place) return;
        const game::RoundStart& start = watched_->start;
        if (phase_ == Phase::Scene) {
            if (b.IsRoundFinished) return;  // the old screen, before the new scene is in
            phase_ = Phase::Place;
            next_ = nextRemoval_ = 0;
            // One empty slot for each removed unit, filled when that unit is placed and read when
            // it is taken away.
            removedUnits_.assign(start.removed.size(), {});
            // If the new scene loads at frame 1000 and the recorded one was 300 frames old at its
            // start, the round starts at frame 1300.
            startFrame_ = sceneStart_ + watched_->sceneAge;
            // A negative value means the recorded planning had no fresh start. Otherwise the start
            // is counted from this call instead of from the scene's load, which replaces the value
            // above.
            if (start.afreshBeforeStart >= 0) {
                if (start.endless)
                    b.RestoreEndlessCarry(
                        {start.endlessRound, start.endlessMoney, start.endlessContinued});
                // Restored directly before the fresh start, so that anything it draws is drawn
                // from the recorded state. The endless run's values are put back before that, for
                // the same planning to begin from.
                engine::Random::Generator().Restore(start.afreshRandomState,
                                                    start.afreshRandomIncrement);
                b.StartPlanningAfresh();
                startFrame_ = Now() + start.afreshBeforeStart;
            }
        }
        const std::int64_t now = Now();
        const std::size_t placings = start.order.size(), removals = start.removed.size();
        // Looking at the next entry of each list is enough, because the lists are worked through
        // in order. A missed frame cannot be made up: units placed late would have stood for a
        // shorter time. With the start at 1300, a unit recorded 200 frames before it must go in at
        // 1100; at 1101 the replay gives up.
        if ((next_ < placings && now > StartFrame() - start.order[next_].framesBeforeStart) ||
            (nextRemoval_ < removals &&
             now > StartFrame() - start.removed[nextRemoval_].framesBeforeStart))
            return GiveUp("the scene came in too late to place the units in time");
        // Several units may share a frame, so this goes on until the next one is due later.
        for (; next_ < placings && now == StartFrame() - start.order[next_].framesBeforeStart;
             ++next_) {
            const game::PlacementStep& p = start.order[next_];
            // Restored once, before the first unit. The later placements carry on from wherever
            // the generator then stands, as they did in the recording.
            if (next_ == 0) {
                matched_ = 0;
                engine::Random::Generator().Restore(start.placingRandomState,
                                                    start.placingRandomIncrement);
            }
            // A removed unit is not in the final set-up, so its index points into start.removed.
            // That list has no sides; the side comes from the step itself.
            const auto& army = p.red ? start.setup.red : start.setup.blue;
            const game::SetupUnit& unit =
                p.removed ? start.removed[static_cast<std::size_t>(p.index)].unit
                          : army[static_cast<std::size_t>(p.index)];
            std::string why;
            game::Movement* placed = b.PlaceReplayedUnit(unit, p.red, &why);
            if (!placed) return GiveUp(why);
            if (p.removed) removedUnits_[static_cast<std::size_t>(p.index)] = placed;
        }
        // Taken away after the frame's placements: a removal takes effect at the frame's end.
        for (; nextRemoval_ < removals &&
               now == StartFrame() - start.removed[nextRemoval_].framesBeforeStart;
             ++nextRemoval_)
            if (!b.RemoveReplayedUnit(removedUnits_[nextRemoval_].get()))
                return GiveUp("a unit to take away was not on the field");
        // Both lists must be used up, because a unit may have been taken away after the last one
        // was placed.
        if (next_ == placings && nextRemoval_ == removals) phase_ = Phase::Begin;
    }

    // Where a tap on Start would come: the frame's input.
    void OnInput() override {
        if (phase_ != Phase::Begin) return;
        game::BattleSystem* b = game::BattleSystem::Find();
        if (!b) return GiveUp("the battle screen is gone");
        const std::int64_t now = Now();
        if (now < StartFrame()) return;
        // The start has to fall on its exact frame, since units in the scene have been settling
        // for a counted number of frames.
        if (now > StartFrame()) return GiveUp("the start came too late");
        const game::RoundStart& start = watched_->start;
        // From here on the round draws what it drew then.
        engine::Random::Generator().Restore(start.randomState, start.randomIncrement);
        b->StartGame();  // Begin() hears it and compares from here on
        // Begin runs inside StartGame and sets the phase back to Idle. If the phase is unchanged,
        // the start was refused or could not be captured.
        if (phase_ == Phase::Begin) GiveUp("the round did not start");
    }

private:
    engine::Ref<game::BattleSystem> battle_, lastBattle_;
    // The battle's decided count when last_ was kept; CanReplay holds it against the present
    // count.
    int lastDecided_ = 0;
    bool recording_ = false;
    int decidedAtStart_ = 0;
    RecordedRound current_;
    // The last decided round, the one read from a file and waiting to be watched, and the one
    // being watched or watched last. They are separate copies, so recording a replay cannot change
    // what it is compared with.
    std::unique_ptr<RecordedRound> last_, loaded_, watched_;
    Phase phase_ = Phase::Idle;
    // The next entries of start.order and start.removed that Plan has still to carry out.
    std::size_t next_ = 0, nextRemoval_ = 0;
    std::vector<engine::Ref<game::Movement>> removedUnits_;
    std::int64_t sceneStart_ = 0, startFrame_ = 0;
    bool comparing_ = false;
    // The frame of the last check that agreed, or 0 before there is one.
    std::int64_t matched_ = 0;
    WatchState state_ = WatchState::None;
    std::string difference_;
};

// Registered while statics are initialised. The factory lets the recorder belong to a world, and
// Recorder() finds it there.
const bool kRegistered = [] {
    engine::RegisterFrameSystem(900, [] { return std::make_unique<RoundRecorder>(); });
    return true;
}();

// Asked anew on every use and never stored, since the recorder belongs to the current world.
// Callers have to deal with null, which is what they get without a world.
RoundRecorder* Recorder() {
    if (!engine::World::HasCurrent()) return nullptr;
    return engine::World::Current().system<RoundRecorder>();
}

// Thrown by the reading helpers and caught at the end of ReadRoundReplayText. The pointer is a
// JSON path from the file's root, empty for the root itself.
struct Bad {
    std::string pointer, reason;
};

// A missing key is reported at the object that lacks it, a wrong type at the key's own path. A
// number written as 5.0 is refused, for the parser does not count it as an integer.
std::int64_t WholeAt(const Json& obj, const char* key, const std::string& at) {
    if (!obj.is_object() || !obj.contains(key))
        throw Bad{at, std::string("\"") + key + "\" is missing"};
    const Json& v = obj[key];
    if (!v.is_number_integer()) throw Bad{at + "/" + key, "expected a whole number"};
    return v.get<std::int64_t>();
}

// Hashes are compared as text, so only one spelling can be allowed: upper case or dropped leading
// zeros would make equal values differ. Sixteen digits are also exactly 64 bits, so the callers'
// stoull cannot overflow.
std::string HexAt(const Json& obj, const char* key, const std::string& at) {
    if (!obj.contains(key)) throw Bad{at, std::string("\"") + key + "\" is missing"};
    const Json& v = obj[key];
    if (!v.is_string() || v.get<std::string>().size() != 16 ||
        v.get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos)
        throw Bad{at + "/" + key, "expected 16 lower-case hex digits"};
    return v.get<std::string>();
}

// Random states are written the same way as hashes. HexAt reads both back, so HashText has to keep
// to sixteen lower-case digits, leading zeros included.
std::string Hex(std::uint64_t v) {
    return HashText(v);
}

}  // namespace

// Begin asks for an exactly equal start, so nothing may be lost on the way through the file.
// Coordinates are floats widened to double, and the JSON library writes enough digits for the same
// float to come back.
std::string RoundReplayText(const RecordedRound& round) {
    using Ordered = nlohmann::ordered_json;
    Ordered checks = Ordered::array();
    for (const RoundCheck& c : round.checks)
        checks.push_back({{"frame", c.frame}, {"state", c.hash}});
    // The set-up as the set-up files hold it, so that its units and points read the same way.
    Ordered placing = Ordered::array();
    // The key tells which list the index belongs to: "unit" for the side's army in the set-up,
    // "removed" for the removed list below. The reader decides by whether "removed" is present.
    for (const game::PlacementStep& p : round.start.order)
        placing.push_back({{"side", p.red ? "red" : "blue"},
                           {p.removed ? "removed" : "unit", p.index},
                           {"frames_before_start", p.framesBeforeStart}});
    Ordered removed = Ordered::array();
    for (const game::RemovedPlacement& r : round.start.removed)
        removed.push_back({{"unit", r.unit.unit},
                           {"at", {r.unit.x, r.unit.y, r.unit.z}},
                           {"frames_before_start", r.framesBeforeStart}});
    // The format's key first, for the reader's eye; --replay looks for it anywhere.
    Ordered doc = {{"ragtag_round", kRoundFormat},
                   {"level", round.start.level},
                   {"setup", Ordered::parse(game::SetupText(round.start.setup))},
                   {"placing", placing},
                   {"removed", removed},
                   {"placing_random",
                    {{"state", Hex(round.start.placingRandomState)},
                     {"increment", Hex(round.start.placingRandomIncrement)}}},
                   {"random",
                    {{"state", Hex(round.start.randomState)},
                     {"increment", Hex(round.start.randomIncrement)}}},
                   {"start_state", round.startHash},
                   {"scene_frames", round.sceneAge},
                   {"frames", round.frames},
                   {"check_every", kCheckEvery},
                   {"checks", checks}};
    const game::RoundStart& st = round.start;
    // Left out when there was no fresh start; the reader takes the missing key to mean the same.
    if (st.afreshBeforeStart >= 0)
        doc["fresh_start"] = {
            {"frames_before_start", st.afreshBeforeStart},
            {"random",
             {{"state", Hex(st.afreshRandomState)}, {"increment", Hex(st.afreshRandomIncrement)}}}};
    if (st.endless)
        doc["endless"] = {{"round", st.endlessRound},
                          {"money", st.endlessMoney},
                          {"continued", st.endlessContinued}};
    return doc.dump(1) + "\n";
}

// Looks for the key and no more, so a true answer does not mean the file can be read. Text that is
// not JSON parses to a discarded value here, without an exception, and gives false.
bool LooksLikeRoundReplay(const std::string& text) {
    const Json doc = Json::parse(text, nullptr, false);
    return doc.is_object() && doc.contains("ragtag_round");
}

// Everything is read into a local record and moved to out only at the end, so a failed read leaves
// the caller's record as it was. The order matters: the set-up and the removed list must be in
// before the placements that point into them, and the frame count before the checks.
bool ReadRoundReplayText(const std::string& text, const std::string& file, RecordedRound* out,
                         std::string* error) {
    const Json doc = Json::parse(text, nullptr, false);
    RecordedRound r;
    try {
        if (doc.is_discarded()) throw Bad{"", "not valid JSON"};
        if (!doc.is_object() || !doc.contains("ragtag_round"))
            throw Bad{"", "not a round's replay (no \"ragtag_round\")"};
        if (WholeAt(doc, "ragtag_round", "") != kRoundFormat)
            throw Bad{"/ragtag_round", "unknown format"};
        if (!doc.contains("setup")) throw Bad{"", "\"setup\" is missing"};
        std::string why;
        // The set-up's own reader names its faults from the set-up's root: say where that is.
        if (!game::ReadSetupText(doc["setup"].dump(), file + " /setup", &r.start.setup, &why))
            throw Bad{"/setup", why};
        if (doc.contains("level")) {
            r.start.level = static_cast<int>(WholeAt(doc, "level", ""));
            if (r.start.level < 0 || r.start.level > 1000)
                throw Bad{"/level", "expected 0 to 1000"};
        }
        if (doc.contains("endless")) {
            const Json& e = doc["endless"];
            if (!e.is_object()) throw Bad{"/endless", "expected the endless run's state"};
            r.start.endless = true;
            r.start.endlessRound = static_cast<int>(WholeAt(e, "round", "/endless"));
            if (r.start.endlessRound < 0 || r.start.endlessRound > 100000)
                throw Bad{"/endless/round", "expected 0 to 100000"};
            if (!e.contains("money") || !e["money"].is_number() ||
                !std::isfinite(e["money"].get<double>()) || e["money"].get<double>() < 0 ||
                e["money"].get<double>() > 1e9)
                throw Bad{"/endless/money", "expected a sum from 0 to 1e9"};
            r.start.endlessMoney = e["money"].get<float>();
            if (!e.contains("continued") || !e["continued"].is_boolean())
                throw Bad{"/endless/continued", "expected true or false"};
            r.start.endlessContinued = e["continued"].get<bool>();
            if (r.start.level) throw Bad{"/level", "an endless round has no campaign level"};
        }
        if (r.start.setup.blue.empty()) throw Bad{"/setup/blue", "a round needs a blue army"};
        // Campaign and endless rounds get their red army from the game, so one in the file is
        // refused. A sandbox round has no other source and must bring it.
        const bool ownRed = r.start.level || r.start.endless;
        if (ownRed ? !r.start.setup.red.empty() : r.start.setup.red.empty())
            throw Bad{"/setup/red", r.start.endless ? "an endless round draws its own red army"
                                    : r.start.level ? "a campaign level brings its own red army"
                                                    : "a sandbox round needs a red army"};
        if (doc.contains("fresh_start")) {
            const Json& f = doc["fresh_start"];
            if (!f.is_object()) throw Bad{"/fresh_start", "expected the fresh start"};
            r.start.afreshBeforeStart = WholeAt(f, "frames_before_start", "/fresh_start");
            if (r.start.afreshBeforeStart < 0 || r.start.afreshBeforeStart > kMaxFrames)
                throw Bad{"/fresh_start/frames_before_start",
                          "expected 0 to " + std::to_string(kMaxFrames)};
            if (!f.contains("random") || !f["random"].is_object())
                throw Bad{"/fresh_start/random", "expected the random state"};
            r.start.afreshRandomState =
                std::stoull(HexAt(f["random"], "state", "/fresh_start/random"), nullptr, 16);
            r.start.afreshRandomIncrement =
                std::stoull(HexAt(f["random"], "increment", "/fresh_start/random"), nullptr, 16);
            // The lowest bit must be set: an increment ending in the hex digit b passes, one
            // ending in 8 does not.
            if (!(r.start.afreshRandomIncrement & 1u))
                throw Bad{"/fresh_start/random/increment", "must be odd"};
        } else if (r.start.endless) {
            throw Bad{"/fresh_start", "an endless round begins with a fresh start"};
        }
        if (doc.contains("removed")) {
            const Json& rm = doc["removed"];
            if (!rm.is_array()) throw Bad{"/removed", "expected a list"};
            for (std::size_t i = 0; i < rm.size(); ++i) {
                const std::string at = "/removed/" + std::to_string(i);
                const Json& u = rm[i];
                if (!u.is_object() || !u.contains("unit") || !u["unit"].is_string() ||
                    u["unit"].get<std::string>().empty())
                    throw Bad{at + "/unit", "expected a unit's name"};
                if (!u.contains("at") || !u["at"].is_array() || u["at"].size() != 3)
                    throw Bad{at + "/at", "expected [x, y, z]"};
                game::RemovedPlacement p;
                p.unit.unit = u["unit"].get<std::string>();
                float* xyz[3] = {&p.unit.x, &p.unit.y, &p.unit.z};
                for (std::size_t k = 0; k < 3; ++k) {
                    const Json& v = u["at"][k];
                    if (!v.is_number() || !std::isfinite(v.get<double>()) ||
                        std::fabs(v.get<double>()) > 1e4)
                        throw Bad{at + "/at/" + std::to_string(k), "expected a point's coordinate"};
                    *xyz[k] = v.get<float>();
                }
                p.framesBeforeStart = WholeAt(u, "frames_before_start", at);
                if (p.framesBeforeStart < 0 || p.framesBeforeStart > kMaxFrames)
                    throw Bad{at + "/frames_before_start",
                              "expected 0 to " + std::to_string(kMaxFrames)};
                r.start.removed.push_back(p);
            }
        }
        // Reads one pair of state and increment from the key given. Both pairs are required, the
        // one for the first placement and the one for the start of the round.
        auto random = [&](const char* key, std::uint64_t* state, std::uint64_t* inc) {
            const std::string at = std::string("/") + key;
            if (!doc.contains(key) || !doc[key].is_object())
                throw Bad{at, "expected the random state"};
            *state = std::stoull(HexAt(doc[key], "state", at), nullptr, 16);
            *inc = std::stoull(HexAt(doc[key], "increment", at), nullptr, 16);
            if (!(*inc & 1u)) throw Bad{at + "/increment", "must be odd"};
        };
        random("placing_random", &r.start.placingRandomState, &r.start.placingRandomIncrement);
        random("random", &r.start.randomState, &r.start.randomIncrement);
        if (!doc.contains("placing") || !doc["placing"].is_array())
            throw Bad{"/placing", "expected the list of placements"};
        for (std::size_t i = 0; i < doc["placing"].size(); ++i) {
            const Json& p = doc["placing"][i];
            const std::string at = "/placing/" + std::to_string(i);
            if (!p.is_object() || !p.contains("side") || !p["side"].is_string() ||
                (p["side"] != "blue" && p["side"] != "red"))
                throw Bad{at + "/side", "expected \"blue\" or \"red\""};
            game::PlacementStep step;
            step.red = p["side"] == "red";
            step.removed = p.contains("removed");
            const std::int64_t unit = WholeAt(p, step.removed ? "removed" : "unit", at);
            const auto& army = step.red ? r.start.setup.red : r.start.setup.blue;
            // The sign is tested before the cast, since a negative number would turn into a huge
            // index. Plan uses these indexes without testing them again.
            if (step.removed ? unit < 0 || static_cast<std::size_t>(unit) >= r.start.removed.size()
                             : unit < 0 || static_cast<std::size_t>(unit) >= army.size())
                throw Bad{at + (step.removed ? "/removed" : "/unit"),
                          step.removed ? "no such unit in the removed list"
                                       : "no such unit in the set-up's " +
                                             std::string(step.red ? "red" : "blue") + " army"};
            step.index = static_cast<int>(unit);
            step.framesBeforeStart = WholeAt(p, "frames_before_start", at);
            if (step.framesBeforeStart < 0 || step.framesBeforeStart > kMaxFrames)
                throw Bad{at + "/frames_before_start",
                          "expected 0 to " + std::to_string(kMaxFrames)};
            r.start.order.push_back(step);
        }
        // The loop above looked at each step alone; this looks at the list as a whole. With the
        // blue army known not to be empty, it also means there is a first step for the front()
        // below.
        if (!game::OrderIsWhole(r.start))
            throw Bad{"/placing",
                      "expected every unit of the set-up and every removed one once, first "
                      "placed first, each removed after it was placed and after the fresh start"};
        r.startHash = HexAt(doc, "start_state", "");
        r.sceneAge = WholeAt(doc, "scene_frames", "");
        if (r.sceneAge < 0 || r.sceneAge > kMaxFrames)
            throw Bad{"/scene_frames", "expected 0 to " + std::to_string(kMaxFrames)};
        // A unit cannot have been placed before its scene was loaded. With a scene 300 frames old
        // at the start, a first unit placed 320 frames before it would be due 20 frames before the
        // load.
        if (r.start.order.front().framesBeforeStart > r.sceneAge)
            throw Bad{"/scene_frames", "fewer than the frames the first unit stood"};
        r.frames = WholeAt(doc, "frames", "");
        if (r.frames < 1 || r.frames > kMaxFrames)
            throw Bad{"/frames", "expected 1 to " + std::to_string(kMaxFrames)};
        if (WholeAt(doc, "check_every", "") != kCheckEvery)
            throw Bad{"/check_every", "expected " + std::to_string(kCheckEvery)};
        if (!doc.contains("checks") || !doc["checks"].is_array())
            throw Bad{"/checks", "expected a list"};
        const Json& ck = doc["checks"];
        // One check at every multiple of check_every below the end, and the end's own.
        const std::size_t want = static_cast<std::size_t>((r.frames - 1) / kCheckEvery + 1);
        if (ck.size() != want)
            throw Bad{"/checks", std::to_string(ck.size()) + " checks, expected " +
                                     std::to_string(want) + " for " + std::to_string(r.frames) +
                                     " frames"};
        for (std::size_t i = 0; i < ck.size(); ++i) {
            const std::string at = "/checks/" + std::to_string(i);
            RoundCheck c;
            c.frame = WholeAt(ck[i], "frame", at);
            // The last check belongs to the end, whatever its frame. For 150 frames the list must
            // read 60, 120, 150.
            const std::int64_t expected =
                i + 1 == ck.size() ? r.frames : static_cast<std::int64_t>(i + 1) * kCheckEvery;
            if (c.frame != expected)
                throw Bad{at + "/frame", "expected " + std::to_string(expected)};
            c.hash = HexAt(ck[i], "state", at);
            r.checks.push_back(c);
        }
    } catch (const Bad& b) {
        // The result reads as file, JSON path and reason, with a single slash for the root.
        if (error) *error = file + ": " + (b.pointer.empty() ? "/" : b.pointer) + ": " + b.reason;
        return false;
    }
    *out = std::move(r);
    return true;
}

// The replays folder lies next to the preference file. A store without a path gives an empty
// string, which Save reports as having no folder to save in.
std::string RoundReplayFolder() {
    const std::string& save = engine::Prefs::Store().path();
    if (save.empty()) return {};
    return (fs::path(save).parent_path() / "replays").string();
}

// Takes effect at the next save that names no path of its own; an empty path brings the replays
// folder back.
void SetRoundReplayOut(std::string path) {
    ReplayOut() = std::move(path);
}

WatchState CurrentWatchState() {
    RoundRecorder* r = Recorder();
    return r ? r->State() : WatchState::None;
}

std::string WatchDifference() {
    RoundRecorder* r = Recorder();
    return r ? r->Difference() : std::string();
}

// Like SaveLastRound, adds only the answer for having no world; the rest is the recorder's.
bool WatchAgain(std::string* error) {
    RoundRecorder* r = Recorder();
    if (!r) {
        if (error) *error = "no world";
        return false;
    }
    return r->Watch(error);
}

bool SaveLastRound(const std::string& path, std::string* written, std::string* error) {
    RoundRecorder* r = Recorder();
    if (!r) {
        if (error) *error = "no world";
        return false;
    }
    return r->Save(path, written, error);
}

// Connects the recorder to the game and to the script driver. The hooks look the recorder up at
// each call and hold no pointer to it, so they do nothing, or report an error, when there is no
// world.
void InstallRoundReplays() {
    game::SetRoundStartObserver([](const game::BattleSystem& battle) {
        if (RoundRecorder* r = Recorder()) r->Begin(battle);
    });
    game::SetReplayActions(
        {[](const game::BattleSystem& b) {
             RoundRecorder* r = Recorder();
             return r && r->CanReplay(b);
         },
         [](std::string* error) { return WatchAgain(error); },
         [](std::string* where, std::string* error) { return SaveLastRound("", where, error); }});
    game::SetPlanningHook([](game::BattleSystem& battle) {
        if (RoundRecorder* r = Recorder()) r->Plan(battle);
    });
    driver::ScriptDriver::SetReplayHandler(
        [](const std::string& rest, const std::function<void()>& step, std::string* said) {
            std::istringstream in(rest);
            std::string verb, arg;
            in >> verb;
            // The argument is the whole rest of the line, so a path with spaces stays in one
            // piece. Without an argument it stays empty, which "save" takes to mean the default
            // place.
            std::getline(in >> std::ws, arg);
            RoundRecorder* r = Recorder();
            if (!r) {
                *said = "no world";
                return driver::kScriptError;
            }
            if (verb == "save") {
                std::string written;
                // Save, Load and Watch write their reason straight into said, so a failure needs
                // no text added here.
                if (!r->Save(arg, &written, said)) return driver::kScriptError;
                *said = "replay saved to " + written;
                return driver::kScriptOk;
            }
            if (verb == "load") {
                if (arg.empty()) return *said = "replay load needs a FILE", driver::kScriptError;
                return r->Load(arg, said) ? driver::kScriptOk : driver::kScriptError;
            }
            if (verb == "watch") return r->Watch(said) ? driver::kScriptOk : driver::kScriptError;
            if (verb == "status") {
                const WatchState s = r->State();
                *said = s == WatchState::None       ? "replay none"
                        : s == WatchState::Watching ? "replay watching"
                        : s == WatchState::Matched  ? "replay matched"
                                                    : "replay differs: " + r->Difference();
                return driver::kScriptOk;
            }
            // Runs shown frames until the replay is settled, then gives the verdict. If it was
            // settled already, no frame is run and the same verdict is given again.
            if (verb == "run") {
                const RecordedRound* w = r->Watched();
                if (!w) return *said = "no round is being watched", driver::kScriptError;
                // Shown frames: enough for the whole round at a quarter speed, and then some;
                // a pause nobody lifts ends here as a failure, not a hang.
                const std::int64_t limit = (w->frames + 600) * 4 + 6000;
                std::int64_t shown = 0;
                while (r->Busy() && shown < limit) step(), ++shown;
                // Giving up makes the state Differs, so running out of frames is answered below
                // like any other difference.
                if (r->Busy())
                    r->GiveUp("the round was not decided within " + std::to_string(shown) +
                              " shown frames");
                if (r->State() == WatchState::Matched) {
                    *said = "replay matched: " + std::to_string(w->frames) + " frames, " +
                            std::to_string(w->checks.size()) + " checks, end state " +
                            w->checks.back().hash;
                    return driver::kScriptOk;
                }
                *said = r->Difference();
                // A replay that went another way is a failed expectation, kept apart from
                // kScriptError, which stands for a command that could not be carried out.
                return driver::kExpectationFailed;
            }
            *said = "replay takes save, load, watch, run or status, got '" + verb + "'";
            return driver::kScriptError;
        });
}

}  // namespace app
