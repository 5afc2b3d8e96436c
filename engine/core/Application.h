#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace engine {

// Longest link OpenURL accepts.
inline constexpr std::size_t kMaxLinkLength = 2048;

// True for an http:// or https:// link (scheme in any case) with a host name, at most
// kMaxLinkLength characters of printable ASCII without spaces. Everything else is refused:
// other schemes, user names or literal IPv6 hosts, control characters, non-ASCII bytes.
bool IsOpenableLink(const std::string& url);

// The process as a whole: leaving the game and handing links to the desktop.
class Application {
public:
    // Opens an accepted link (see IsOpenableLink) in the user's browser through xdg-open,
    // without a shell and without waiting for it. Refused links run nothing and return false.
    // Otherwise returns what the opener returns; the real one says true once it has started
    // the launch, even if xdg-open then turns out to be missing.
    static bool OpenURL(const std::string& url);

    // Headless runs and tests install an opener that records instead of launching.
    using LinkOpener = std::function<bool(const std::string& url)>;
    static void SetLinkOpener(LinkOpener opener);  // empty = the real xdg-open launcher
    static const std::string& lastOpenedURL();     // last link that passed the checks

    // Whether a player watches the game (the window) or it runs for automation (headless
    // runs, tests): presentation that only costs a script time, such as the slow motion of a
    // round's last blow, is on by default only for a watching player.
    static void SetWatched(bool watched);
    static bool watched();

    static void Quit();  // asks the main loop to end; safe from a signal handler
    static bool isQuitting();
    static void ResetQuit();
};

}  // namespace engine
