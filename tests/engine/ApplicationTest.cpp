#include "engine/core/Application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::IsOpenableLink;

TEST(OpenableLinkTest, AcceptsWebLinksOnly) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"http://example.com", true},
        {"https://example.com/", true},
        {"https://www.example.com/watch?v=abc123&t=10s#top", true},
        {"https://example.com:8080/path/to/page.html", true},
        {"https://sub-domain.example.co.uk/a%20b", true},
        {"https://example.com?only=query", true},
        {"HTTPS://EXAMPLE.COM/Path", true},  // schemes are case-insensitive
        {"Http://example.com", true},
        // Shell characters are harmless: the link goes to xdg-open as one argument.
        {"https://example.com/a;b&c=$(x)`y`'z'", true},
        {"https://example.com/" + std::string(2048 - 20, 'a'), true},  // exactly the limit
        {"https://example.com/" + std::string(2048 - 19, 'a'), false},
        {"", false},
        {"http://", false},
        {"https://", false},
        {"http:///path", false},
        {"http://:80/", false},
        {"http://?q=1", false},
        {"https://example.com:80a/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"mailto:someone@example.com", false},
        {"example.com", false},
        {"//example.com", false},
        {"http:example.com", false},
        {"-flag", false},
        {"--help", false},
        {" https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nsecond", false},
        {"https://example.com/\t", false},
        {std::string("https://example.com/\0x", 21), false},
        {"https://example.com/\x7f", false},
        {"https://ex\xc3\xa4mple.com/", false},  // non-ASCII must come percent-encoded
        {"https://user:pass@example.com/", false},
        {"https://example.com@evil.test/", false},
        {"http://[::1]/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOpenableLink(c.url), c.accepted) << '"' << c.url << '"';
    }
}

// Records links instead of launching anything.
class OpenURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::SetLinkOpener([this](const std::string& url) {
            opened_.push_back(url);
            return openerResult_;
        });
    }
    void TearDown() override { Application::SetLinkOpener({}); }

    std::vector<std::string> opened_;
    bool openerResult_ = true;
};

TEST_F(OpenURLTest, AcceptedLinkGoesToTheOpenerAsIs) {
    EXPECT_TRUE(Application::OpenURL("https://example.com/a?b=1"));
    EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/a?b=1"});
    EXPECT_EQ(Application::lastOpenedURL(), "https://example.com/a?b=1");

    // A failing opener is reported, but the link still counts as the last one asked for.
    openerResult_ = false;
    EXPECT_FALSE(Application::OpenURL("http://example.org"));
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_EQ(Application::lastOpenedURL(), "http://example.org");
}

TEST_F(OpenURLTest, RefusedLinkRunsNothing) {
    ASSERT_TRUE(Application::OpenURL("https://example.com/kept"));
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-flag", "", "http://"}) {
        EXPECT_FALSE(Application::OpenURL(url)) << url;
    }
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(Application::lastOpenedURL(), "https://example.com/kept");
}

// Children of this process, running or zombie.
int ChildCount() {
    int count = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == me) ++count;
    }
    return count;
}

std::optional<std::string> WaitForFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real launcher, with a stand-in xdg-open on PATH that reports what it was given.
class RealLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ragtag-open-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "bin");
        fs::create_directory(dir_ / "empty");
        report_ = dir_ / "report";
        {
            std::ofstream script(dir_ / "bin" / "xdg-open");
            // Only builtins before the report is written: the shell blocks signals while it
            // forks, so a command run from it could see the shell's mask, not the one we gave.
            script << "#!/bin/sh\n"
                   << "{ echo \"$#\"; printf '%s\\n' \"$1\"\n"
                   << "  while IFS= read -r line; do case \"$line\" in Sig*) echo \"$line\";; esac;"
                   << " done < /proc/$$/status; } > '" << report_.string() << ".part'\n"
                   << "mv '" << report_.string() << ".part' '" << report_.string() << "'\n";
        }
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        Application::SetLinkOpener({});
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_, report_;
    std::string savedPath_;
};

// Mask of one signal as /proc/PID/status prints it.
bool HasSignal(const std::string& status, const std::string& field, int sig) {
    auto at = status.find(field + ":");
    if (at == std::string::npos) return false;
    unsigned long long mask = std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
    return (mask >> (sig - 1)) & 1u;
}

TEST_F(RealLauncherTest, StartsXdgOpenWithTheLinkAsOneArgumentAndACleanSignalState) {
    // Ours comes first; the rest of PATH is for the tools the stand-in uses.
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + savedPath_).c_str(), 1);
    // The game's own blocked and ignored signals must not reach the browser.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &old), 0);
    auto oldUsr2 = std::signal(SIGUSR2, SIG_IGN);

    const std::string url = "https://example.com/a;b&c=$(id)`id`'q'\"*";
    bool started = Application::OpenURL(url);
    int children = ChildCount();

    std::signal(SIGUSR2, oldUsr2);
    sigprocmask(SIG_SETMASK, &old, nullptr);

    EXPECT_TRUE(started);
    EXPECT_EQ(children, 0) << "the launcher left a child behind";
    std::optional<std::string> report = WaitForFile(report_);
    ASSERT_TRUE(report) << "xdg-open never ran";
    std::istringstream lines(*report);
    std::string argc, arg;
    std::getline(lines, argc);
    std::getline(lines, arg);
    EXPECT_EQ(argc, "1");
    EXPECT_EQ(arg, url);
    EXPECT_FALSE(HasSignal(*report, "SigBlk", SIGUSR1)) << *report;
    EXPECT_FALSE(HasSignal(*report, "SigIgn", SIGUSR2)) << *report;
}

TEST_F(RealLauncherTest, MissingXdgOpenFailsQuietly) {
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    EXPECT_TRUE(Application::OpenURL("https://example.com/"));  // the launch itself started
    EXPECT_EQ(ChildCount(), 0);
    EXPECT_EQ(Application::lastOpenedURL(), "https://example.com/");
}

}  // namespace
