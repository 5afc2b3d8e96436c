#pragma once
// The automation driver: plays the real game from a script, one command a line; one frame is
// exactly 1/60 s, headless or in the window. The README lists the commands.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/World.h"

namespace driver {

// Exit codes of a script run.
enum ExitCode { kScriptOk = 0, kExpectationFailed = 1, kScriptError = 2 };

class ScriptDriver {
public:
    ScriptDriver(engine::World& world, std::string scriptName, std::ostream& out,
                 std::ostream& err);
    // Runs every line of the script; returns one of the exit codes.
    int Run(std::istream& script);
    // Runs one line (tests); lineNumber is used in messages.
    int RunLine(const std::string& line, int lineNumber);

    static constexpr float kFrameSeconds = 1.0f / 60.0f;

    // Hears each command that acts on the game without going through input (click, call,
    // set, del, and the advert commands) once it has run, as its trimmed line: with the input
    // events it is all a replay needs.
    using ActionListener = std::function<void(const std::string& line)>;
    void SetActionListener(ActionListener listener) { onAction_ = std::move(listener); }

    // Runs after every frame the script advances (the window draws and shows it there).
    void SetFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }
    // The hook set, so that another can be set that runs it too.
    const std::function<void()>& frameHook() const { return frameHook_; }

    // Whether the listener hears lines of this command, so that a recorded session keeps them;
    // false for a command the driver does not know.
    static bool IsRecordedCommand(const std::string& command);

    // `replay ...`: the lines of a round's replay (save, load, watch, run, status), answered by
    // whoever keeps the rounds (the game's main hands it in). `step` runs one frame as the
    // script does (the window draws it). It returns an exit code: kScriptOk prints *said,
    // another fails the script with *said.
    using ReplayHandler = std::function<int(const std::string& rest,
                                            const std::function<void()>& step, std::string* said)>;
    static void SetReplayHandler(ReplayHandler handler);

    // The most frames a line lets pass, read as the driver reads it: the count of `wait`,
    // `frames` and `until`, 2 for `tap`, the drag's frames and 2 for `drag` and `dragworld`,
    // 0 for the rest; none for a count the driver refuses
    // (the line then runs no frame at all).
    static std::optional<std::int64_t> FramesAsked(const std::string& line);

private:
    // Every command, once: its name, whether a recording keeps it, and what runs it.
    struct Command {
        const char* name;
        bool recorded;
        void (ScriptDriver::*run)(const std::string& rest);
    };
    static const Command kCommands[];
    static const Command* FindCommand(const std::string& name);

    // What an expression reads: its text as printed and, when it is numbers, the numbers.
    struct Value {
        std::string text;
        bool numeric = false;
        bool angles = false;  // degrees, equal modulo 360
        std::vector<float> numbers;
    };
    // An `expect` / `until` test: an operator (empty for equality) and the value it compares to.
    struct Test {
        std::string op;
        std::string value;
    };

    void Wait(const std::string& rest);
    void RunFrames(const std::string& rest);
    void Click(const std::string& target);
    void Call(const std::string& rest);
    void Set(const std::string& rest);
    void Del(const std::string& rest);
    void TapCommand(const std::string& rest);
    void Press(const std::string& rest);
    void ReleaseCommand(const std::string& rest);
    void TapWorld(const std::string& rest);
    void MoveCommand(const std::string& rest);
    void MoveWorld(const std::string& rest);
    void DragCommand(const std::string& rest);
    void DragWorld(const std::string& rest);
    void Key(const std::string& rest);
    void Type(const std::string& rest);
    void PressWorld(const std::string& rest);
    void Wheel(const std::string& rest);
    void Print(const std::string& rest);
    void Expect(const std::string& rest);
    void Until(const std::string& rest);
    void AdsReady(const std::string& rest);
    void AdOutcome(const std::string& rest);
    void ScreenshotCommand(const std::string& rest);
    void ClipboardCommand(const std::string& rest);
    void ReplayCommand(const std::string& rest);
    void PicturesCommand(const std::string& rest);

    void Frames(std::int64_t n);
    Value Evaluate(const std::string& expr);
    static Test ParseTest(const std::string& text);
    bool Matches(const std::string& expr, const Test& test, std::string* got);
    void Tap(float x, float y);
    // Pointer down at `from` (screen pixels), moved in a straight line to `to` over `frames`
    // frames, then lifted; frames + 2 frames pass.
    void Drag(engine::Vec2 from, engine::Vec2 to, std::int64_t frames);
    void Ads(const std::string& command, const std::string& rest);
    void Step();

    engine::World& world_;
    std::string name_;
    std::ostream& out_;
    std::ostream& err_;
    ActionListener onAction_;
    std::function<void()> frameHook_;
};

}  // namespace driver
