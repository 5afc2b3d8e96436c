#pragma once
// Recording a played session and playing it back. A session is its seed, the preference store
// it started from, the screen size and DPI, and what it was given frame by frame: every input event
// in the frame it took effect in (heard at the engine's input layer, so the window and the
// automation driver record alike) and the driver's commands that act without input (those the
// driver's command list marks recorded), between the frames they ran between. Played back headless
// into a fresh world, it must go the same way: the file keeps a hash of the state every
// check_every frames and at the end of every round, and the end state's, to compare.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/World.h"

namespace driver {
class ScriptDriver;
}

namespace app {

class SessionRecorder {
public:
    // Starts listening to the world's input at once; the store's values are taken now.
    SessionRecorder(engine::World& world, std::string path, std::uint64_t seed,
                    std::string contentDir);
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    void Listen(driver::ScriptDriver& driver);
    // A command that acted without input, before the world's next frame.
    void Command(const std::string& line);
    // Writes the file with the end state's hash; false (and why) when it cannot be written.
    bool Finish(std::string* error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// `ragtag --replay FILE`: 0 when the replay matches every recorded hash, 1 at the first one it
// does not match (saying at which frame and round), 2 for a file that is not a recorded
// session or names content outside the content folder (with the file and the JSON path).
// The session's content folder must be contentDir (the game's own when none is given) or
// lie inside it.
int ReplayMain(const std::string& file, const std::optional<std::string>& contentDir,
               const std::function<std::string(const std::optional<std::string>&)>& findContent);

}  // namespace app
