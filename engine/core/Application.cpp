#include "engine/core/Application.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

namespace engine {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Starts xdg-open on the link and returns without waiting for the browser. The middle
// process exits at once and is reaped here, so the opener belongs to init and never becomes
// our zombie.
bool LaunchWithXdgOpen(const std::string& url) {
    // Everything the children need is built now: after fork in a threaded process only
    // async-signal-safe calls are allowed.
    std::string program = "xdg-open";
    std::string link = url;
    char* argv[] = {program.data(), link.data(), nullptr};

    pid_t middle = ::fork();
    if (middle < 0) return false;
    if (middle == 0) {
        // Blocked or ignored signals survive exec; the browser must not start with ours.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaults, nullptr);

        pid_t opener = ::fork();
        if (opener == 0) {
            ::execvp(argv[0], argv);
            ::_exit(127);  // no xdg-open: nothing to report, the game goes on
        }
        ::_exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0) {
        // ECHILD: SIGCHLD is ignored and the kernel reaped it; the launch itself went ahead.
        if (errno != EINTR) return true;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct LinkState {
    Application::LinkOpener opener;
    std::string lastOpened;
};

LinkState& Links() {
    static LinkState state;
    return state;
}

std::atomic<bool> quitRequested{false};

}  // namespace

bool IsOpenableLink(const std::string& url) {
    if (url.empty() || url.size() > kMaxLinkLength) return false;
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    std::size_t start;
    if (StartsWithNoCase(url, "https://")) {
        start = 8;
    } else if (StartsWithNoCase(url, "http://")) {
        start = 7;
    } else {
        return false;
    }
    std::string_view rest = std::string_view(url).substr(start);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty()) return false;
    for (char c : host) {
        if (!IsHostChar(c)) return false;
    }
    if (host.size() < authority.size()) {
        for (char c : authority.substr(host.size() + 1)) {
            if (c < '0' || c > '9') return false;
        }
    }
    return true;
}

bool Application::OpenURL(const std::string& url) {
    if (!IsOpenableLink(url)) return false;
    LinkState& links = Links();
    links.lastOpened = url;
    return links.opener ? links.opener(url) : LaunchWithXdgOpen(url);
}

void Application::SetLinkOpener(LinkOpener opener) {
    Links().opener = std::move(opener);
}
const std::string& Application::lastOpenedURL() {
    return Links().lastOpened;
}

namespace {
bool g_watched = false;
}
void Application::SetWatched(bool watched) {
    g_watched = watched;
}
bool Application::watched() {
    return g_watched;
}

void Application::Quit() {
    quitRequested.store(true);
}
bool Application::isQuitting() {
    return quitRequested.load();
}
void Application::ResetQuit() {
    quitRequested.store(false);
}

}  // namespace engine
