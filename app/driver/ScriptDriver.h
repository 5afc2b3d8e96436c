#pragma once
// The automation driver: plays the real game from a script, one command a line; one frame is
// exactly 1/60 s, headless or in the window. The README lists the commands.
#include <functional>
#include <iosfwd>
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

private:
    void Execute(const std::string& command, const std::string& rest);
    void Frames(long n);
    std::string Evaluate(const std::string& expr, bool* numeric, std::vector<float>* numbers);
    bool Matches(const std::string& expr, const std::string& expected, std::string* got);
    void Call(const std::string& rest);
    void Set(const std::string& rest);
    void Click(const std::string& target);
    void Tap(float x, float y);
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
