// Files that come from outside (saves, scripts, army files, sessions, content) are read whole
// only when they are regular files within a cap: a FIFO must not block, a device must not be
// read without end, a folder must not read as an empty file.
#include "engine/core/FileRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/Content.h"
#include "tests/support/ContentErrors.h"

namespace {

namespace fs = std::filesystem;

TEST(FileRead, ReadsARegularFileOrALinkToOneWhole) {
    support::ScratchContent dir;
    dir.Write("a.json", "[1, 2, 3]\n");
    fs::create_symlink(dir.File("a.json"), dir.File("link.json"));
    for (const char* name : {"a.json", "link.json"}) {
        std::string text = "left over";
        engine::FileReadFault fault;
        ASSERT_TRUE(engine::ReadFileWhole(dir.File(name), 64, &text, &fault)) << name;
        EXPECT_EQ(text, "[1, 2, 3]\n") << name;
        EXPECT_EQ(fault.kind, engine::FileReadFault::None) << name;
    }
}

TEST(FileRead, RefusesWhatIsNoRegularFileOrTooBigWithoutBlocking) {
    support::ScratchContent dir;
    dir.Write("big.json", std::string(65, ' '));
    dir.Write("fits.json", std::string(64, ' '));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    fs::create_directory(dir.File("folder"));
    fs::create_symlink("/dev/zero", dir.File("zero"));
    fs::create_symlink(dir.File("fifo"), dir.File("to-fifo"));
    struct Case {
        const char* name;
        engine::FileReadFault::Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        {"fifo", engine::FileReadFault::NotRegular, "it is not a regular file"},
        {"to-fifo", engine::FileReadFault::NotRegular, "it is not a regular file"},
        {"zero", engine::FileReadFault::NotRegular, "it is not a regular file"},
        {"folder", engine::FileReadFault::Folder, "it is a folder"},
        {"big.json", engine::FileReadFault::TooBig, "it is larger than 64 bytes"},
        {"missing.json", engine::FileReadFault::Unreadable, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string text = "left over";
        engine::FileReadFault fault;
        EXPECT_FALSE(engine::ReadFileWhole(dir.File(c.name), 64, &text, &fault)) << c.name;
        EXPECT_EQ(fault.kind, c.kind) << c.name;
        EXPECT_EQ(fault.reason, c.reason) << c.name;
        EXPECT_TRUE(text.empty()) << c.name;
    }
    std::string text;
    engine::FileReadFault fault;
    EXPECT_TRUE(engine::ReadFileWhole(dir.File("fits.json"), 64, &text, &fault));
    EXPECT_EQ(engine::CapText(std::size_t{16} << 20), "16 MB");
}

// A content file past the cap (sparse here: it costs no disk) is refused by name before a byte
// of it is read.
TEST(FileRead, AContentFileTooBigToBeContentIsRefusedByName) {
    support::ScratchContent dir;
    dir.Write("things/Huge.json", "");
    fs::resize_file(dir.File("things/Huge.json"), (std::uintmax_t{64} << 20) + 1);
    engine::Content content(dir.dir());
    EXPECT_EQ(support::LoadError(content, "things/Huge"),
              dir.File("things/Huge.json") + ": /: cannot read the file: it is larger than 64 MB");
}

}  // namespace
