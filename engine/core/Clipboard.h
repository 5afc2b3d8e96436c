#pragma once
// The system clipboard's text. The window installs the system's; until then (headless runs,
// tests) a clipboard in memory answers, so that copying and pasting can be scripted.
#include <functional>
#include <string>

namespace engine {

class Clipboard {
public:
    struct Backend {
        std::function<bool(const std::string&)> set;  // false when the system refused it
        std::function<std::string()> get;             // empty when there is no text
    };
    static void Install(Backend backend);  // an empty backend: the memory one again
    static bool SetText(const std::string& text);
    static std::string GetText();
};

}  // namespace engine
