#pragma once
// Replays of one round. Every round the game plays is kept in memory from its start (the
// scene, both armies at their exact points, the units taken away in planning, the planning's
// fresh start, an endless run's state, the engine's random state) with a hash of the
// state every 60 simulated frames and at its end. It can be watched again in the same battle
// screen, where it is played anew from that start and checked against the kept hashes as it
// goes (at any time scale: the checks count simulated frames), and saved as a file that
// `ragtag --replay FILE` plays headless or in the window.
#include <cstdint>
#include <string>
#include <vector>

#include "game/battle/RoundReplay.h"

namespace app {

struct RoundCheck {
    std::int64_t frame = 0;  // simulated frames since the start
    std::string hash;
    bool operator==(const RoundCheck& o) const = default;
};

struct RecordedRound {
    game::RoundStart start;
    std::vector<RoundCheck> checks;  // every 60 frames, and the end's last
    std::int64_t frames = 0;         // when the round was decided
    std::string startHash;           // the state as the round started
    std::int64_t sceneAge = 0;       // simulated frames from the scene's load to the start
    bool operator==(const RecordedRound& o) const = default;
};

// The file's text, and a file read back: false with *error naming the file and the JSON path.
std::string RoundReplayText(const RecordedRound& round);
bool ReadRoundReplayText(const std::string& text, const std::string& file, RecordedRound* out,
                         std::string* error);
// Whether the text is a round's replay rather than a recorded session (its format key).
bool LooksLikeRoundReplay(const std::string& text);

// Where "Save replay" writes: the user data folder's replays folder; empty without one.
std::string RoundReplayFolder();
// `--replay-out FILE`: "Save replay" (and `replay save` without a FILE) writes there instead.
void SetRoundReplayOut(std::string path);

// Hooks the recorder into every battle start and answers the driver's `replay` lines; main
// calls it once. The lines:
//   replay save [FILE]  the last decided round, to FILE or the replays folder
//   replay load FILE    a saved round, to watch next
//   replay watch        the loaded round (else the last decided one) again, in place
//   replay run [SECONDS]  frames until the watched round ends (exit 1 when it differs)
//   replay status       watching, matched or where it differed
void InstallRoundReplays();

// The state the app's result panel buttons and scripts read.
enum class WatchState { None, Watching, Matched, Differs };
WatchState CurrentWatchState();
// What the replay differed in, while Differs.
std::string WatchDifference();
// Watch again / Save replay for the game's own buttons: false with *error when there is none.
bool WatchAgain(std::string* error);
bool SaveLastRound(const std::string& path, std::string* written, std::string* error);

}  // namespace app
