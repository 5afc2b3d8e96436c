// Pictures written to disk: a write that fails is reported and leaves no partial file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gl/GlRenderer.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A picture of noise, so that the PNG is some tens of kilobytes.
std::vector<std::uint8_t> Noise(int w, int h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t x = 12345;
    for (auto& b : rgba) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return rgba;
}

class PngWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ragtag-png-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The names in the folder, to see that nothing was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }
    fs::path dir_;
    const int w_ = 64, h_ = 48;
    const std::vector<std::uint8_t> rgba_ = Noise(64, 48);
};

}  // namespace

TEST_F(PngWrite, APictureIsWrittenWholeOverAnEarlierFile) {
    const fs::path shot = dir_ / "shot.png";
    std::ofstream(shot) << "an earlier picture";
    std::string error;
    ASSERT_TRUE(engine::WritePng(shot.string(), w_, h_, rgba_, &error)) << error;
    const std::string png = ReadAll(shot);
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(png.compare(png.size() - 8, 4, "IEND"), 0);  // complete, up to its last chunk
    EXPECT_EQ(Names(), std::vector<std::string>{"shot.png"});
    // As readable as any file the user makes (not kept to the owner as a temporary file is).
    std::ofstream(dir_ / "plain") << "x";
    EXPECT_EQ(fs::status(shot).permissions(), fs::status(dir_ / "plain").permissions());
}

TEST_F(PngWrite, AFailedWriteIsAnErrorThatNamesTheFile) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/full", "No space left on device"},
        {(dir_ / "no-such" / "shot.png").string(), "No such file or directory"},
        {dir_.string(), "Is a directory"},
        {(dir_ / "fifo").string(), "No such device or address"},  // nobody reads it: no wait
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(engine::WritePng(c.path, w_, h_, rgba_, &error)) << c.path;
        EXPECT_EQ(error, "cannot write " + c.path + ": " + c.reason);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"fifo"});
}

// A disk that fills up halfway through (a file size limit stands in for it): the earlier
// picture stays as it was and no partial one is left beside it.
TEST_F(PngWrite, ADiskThatFillsUpKeepsTheEarlierPicture) {
    const fs::path shot = dir_ / "shot.png";
    std::ofstream(shot) << "an earlier picture";
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a dead process
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = engine::WritePng(shot.string(), w_, h_, rgba_, &error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + shot.string() + ": File too large");
    EXPECT_EQ(ReadAll(shot), "an earlier picture");
    EXPECT_EQ(Names(), std::vector<std::string>{"shot.png"});
}
