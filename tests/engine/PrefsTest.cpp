/*
 * Checks the integer preference store against real files: saved values come back, and a save that
 * cannot be read, locked or replaced is left as it was. Most tests lay out a file in a temporary
 * folder, open a PreferenceStore on it, change values, then compare the file's bytes, the names in
 * the folder and the warnings on stderr. A change is written at once, so a second store opened on
 * the same path shows what reached the disk while the first is still open. The lock beside the
 * save is shared within a process, so tests that need a rival fork one.
 */
#include "engine/core/Prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::PreferenceStore;
using Json = nlohmann::json;

// A file that is missing or cannot be opened gives an empty string, so a test that must tell it
// from an empty file also looks at the folder.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rewrites the file in place and follows a symlink. Failure is silent, and the parent folder must
// exist.
void WriteBytes(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names only, with folders and links included. A directory is listed in no fixed order, so sorting
// is what lets tests compare whole lists and pick an entry by its index.
std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a folder holds after a store saved there: the save and the lock file beside it.
const std::vector<std::string> kSaveAndLock = {"prefs.json", "prefs.json.lock"};

// Counts line ends, so a warning counts only if it ends with a newline.
long LineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// A fresh folder per test, removed afterwards even if a test left it read-only.
class PrefsFileTest : public ::testing::Test {
protected:
    // Makes the folder but not the save: file_ is only a path until a test or a store writes
    // there.
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a string of its own that may
        // be written to.
        std::string pattern = (fs::temp_directory_path() / "ragtag-prefs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ / "prefs.json";
    }
    // Write permission comes back first, as entries cannot be removed from a read-only folder. The
    // error code keeps both calls from throwing out of the cleanup.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    // Chmods the folder read-only; false when this user may write there anyway (root).
    bool MakeFolderReadOnly() {
        // Read and execute still allow listing the folder and opening its files, but nothing in it
        // can be created, renamed or removed.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        std::string probe = (dir_ / "probe").string();
        // The mode bits do not bind root, so only a real attempt to create a file tells whether
        // the fault works.
        int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        // The fault has no effect for this user, so the folder goes back to normal before the
        // caller skips.
        fs::permissions(dir_, fs::perms::owner_all);
        return false;
    }

    // Tests may delete and recreate this folder between cases; the path stays the same.
    fs::path dir_;
    fs::path file_;
};

// One store writes, the next reads: limits of int, a deleted key and an overwritten value all have
// to come through the file, not through memory.
TEST_F(PrefsFileTest, ValuesSurviveIntoANewStore) {
    fs::path nested = dir_ / "a" / "b" / "prefs.json";  // folders that do not exist yet
    {
        PreferenceStore first(nested.string());
        first.SetInt("CURRENTLEVEL", 3);
        first.SetInt("GraphicsQuality", 2);
        first.SetInt("lowest", INT_MIN);
        first.SetInt("highest", INT_MAX);
        first.SetInt("gone", 7);
        first.DeleteKey("gone");
        // The second value for this key has to replace the first, so 4 is expected below and not
        // 3.
        first.SetInt("CURRENTLEVEL", 4);
    }
    PreferenceStore second(nested.string());
    EXPECT_EQ(second.GetInt("CURRENTLEVEL"), 4);
    EXPECT_EQ(second.GetInt("GraphicsQuality"), 2);
    EXPECT_EQ(second.GetInt("lowest"), INT_MIN);
    EXPECT_EQ(second.GetInt("highest"), INT_MAX);
    EXPECT_FALSE(second.HasKey("gone"));
    // A deleted key acts like one that was never set, so the caller's default comes back.
    EXPECT_EQ(second.GetInt("gone", -5), -5);

    // The file is a plain JSON object of the values, and no temp file stays behind (only
    // the lock file beside it).
    EXPECT_EQ(Json::parse(ReadBytes(nested)), Json({{"CURRENTLEVEL", 4},
                                                    {"GraphicsQuality", 2},
                                                    {"lowest", INT_MIN},
                                                    {"highest", INT_MAX}}));
    // A save goes through a temp file, and this exact list shows that it is gone after the last
    // one.
    EXPECT_EQ(FileNames(nested.parent_path()), kSaveAndLock);

    // Clearing is saved at once too: the third store opens while the second is still alive and
    // finds nothing.
    second.DeleteAll();
    PreferenceStore third(nested.string());
    EXPECT_FALSE(third.HasKey("CURRENTLEVEL"));
    EXPECT_FALSE(third.HasKey("highest"));
}

TEST_F(PrefsFileTest, MissingFileIsAnEmptyStoreWithoutWarnings) {
    ::testing::internal::CaptureStderr();
    // A first start has no save yet, which is normal and must not be reported as damage.
    PreferenceStore store(file_.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(store.HasKey("CURRENTLEVEL"));
    EXPECT_EQ(store.GetInt("CURRENTLEVEL", 1), 1);
    EXPECT_EQ(store.path(), file_.string());
}

// A store made without a path has no file, but setting, deleting and reading work the same in
// memory.
TEST(PreferenceStoreTest, MemoryOnlyStoreKeepsValuesAndWritesNothing) {
    PreferenceStore store;
    store.SetInt("a", 1);
    store.SetInt("b", 2);
    store.DeleteKey("b");
    EXPECT_EQ(store.GetInt("a"), 1);
    EXPECT_FALSE(store.HasKey("b"));
    EXPECT_TRUE(store.path().empty());
}

TEST_F(PrefsFileTest, KeyThatIsNotUtf8DoesNotCostTheOtherValues) {
    PreferenceStore store(file_.string());
    store.SetInt("CURRENTLEVEL", 9);
    // The JSON library throws by default when it writes a string that is not UTF-8. The key has to
    // be stopped before that, or a later save would fail along with it.
    EXPECT_NO_THROW(store.SetInt("bad\xff", 1));
    ::testing::internal::CaptureStderr();
    PreferenceStore reread(file_.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reread.GetInt("CURRENTLEVEL"), 9);
}

// A save's raw text that the store must refuse as a whole; the name labels the case in a failure.
struct DamagedCase {
    const char* name;
    const char* contents;
};

// A save counts only if it is one JSON object whose values are all integers that fit an int.
// 2147483648 is one above INT_MAX, 3.0 is a float to the parser, and a single bad value also costs
// the good ones beside it.
const DamagedCase kDamaged[] = {
    {"garbage", "this is not json\n"},
    {"truncated", R"({"CURRENTLEVEL": 3, "GraphicsQua)"},
    {"array", "[1, 2, 3]"},
    {"plain number", "42"},
    {"string value", R"({"CURRENTLEVEL": "3"})"},
    {"float value", R"({"CURRENTLEVEL": 3.5})"},
    {"integral float", R"({"CURRENTLEVEL": 3.0})"},
    {"bool value", R"({"CURRENTLEVEL": true})"},
    {"null value", R"({"CURRENTLEVEL": null})"},
    {"nested object", R"({"CURRENTLEVEL": {"x": 1}})"},
    {"above int range", R"({"CURRENTLEVEL": 2147483648})"},
    {"below int range", R"({"CURRENTLEVEL": -2147483649})"},
    {"beyond 64 bits", R"({"CURRENTLEVEL": 99999999999999999999})"},
    {"one bad among good", R"({"GraphicsQuality": 2, "CURRENTLEVEL": "x"})"},
    {"empty file", ""},
    {"trailing garbage", R"({"CURRENTLEVEL": 3} x)"},
};

// "prefs.json.corrupt-YYYYMMDDTHHMMSS", optionally followed by "-N".
bool IsAsideName(const std::string& name) {
    const std::string prefix = "prefs.json.corrupt-";
    // Searching backwards from position 0 can match only there, so this asks whether the name
    // starts with the prefix.
    if (name.rfind(prefix, 0) != 0) return false;
    std::string stamp = name.substr(prefix.size());
    // An empty string is no number, so a name that ends in a bare "-" is refused.
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Eight date digits, T and six time digits make 15 characters. The length is checked first, so
    // index 8 and the part from 9 exist when they are read.
    if (stamp.size() < 15 || stamp[8] != 'T' || !digits(stamp.substr(0, 8)) ||
        !digits(stamp.substr(9, 6)))
        return false;
    std::string rest = stamp.substr(15);
    return rest.empty() || (rest[0] == '-' && digits(rest.substr(1)));
}

// A damaged save is renamed, not deleted: the player keeps the bytes, the store starts empty and
// the original name is free for the next save.
TEST_F(PrefsFileTest, DamagedFileIsSetAsideAndDefaultsUsed) {
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.name);
        // Removes the last case's save, lock and set-aside file, so the count of two files below
        // belongs to this case.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        WriteBytes(file_, c.contents);

        ::testing::internal::CaptureStderr();
        // The file is read in the constructor, so this is what has to fall inside the stderr
        // capture.
        PreferenceStore store(file_.string());
        std::string warning = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(store.HasKey("CURRENTLEVEL"));
        EXPECT_FALSE(store.HasKey("GraphicsQuality"));
        EXPECT_EQ(store.GetInt("CURRENTLEVEL", 1), 1);

        // The damaged bytes are kept, under a name the warning gives.
        std::vector<std::string> names = FileNames(dir_);
        // In sorted order "corrupt" comes before "lock", so the set-aside file is names[0]. The
        // original name is absent, since the file was moved.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1], "prefs.json.lock");
        EXPECT_TRUE(IsAsideName(names[0])) << names[0];
        EXPECT_EQ(ReadBytes(dir_ / names[0]), c.contents);
        EXPECT_EQ(LineCount(warning), 1) << warning;
        EXPECT_EQ(warning.rfind("ragtag: ", 0), 0u) << warning;
        // The set-aside path begins with the save's own path. The space after it makes sure that
        // the save is named by itself too.
        EXPECT_NE(warning.find(file_.string() + " "), std::string::npos) << warning;
        EXPECT_NE(warning.find((dir_ / names[0]).string()), std::string::npos) << warning;

        // The next save writes a clean file that loads silently.
        store.SetInt("GraphicsQuality", 1);
        ::testing::internal::CaptureStderr();
        PreferenceStore reread(file_.string());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // Only the new value is there: nothing from the damaged text comes back, even where one of
        // its values was good.
        EXPECT_EQ(reread.GetInt("GraphicsQuality"), 1);
        EXPECT_FALSE(reread.HasKey("CURRENTLEVEL"));
    }
}

// Both files can be set aside within the same second and so get the same time stamp. The second
// then needs another name, or it would overwrite the first.
TEST_F(PrefsFileTest, SecondDamagedFileDoesNotReplaceTheFirstSetAside) {
    WriteBytes(file_, "first damage");
    ::testing::internal::CaptureStderr();
    PreferenceStore first(file_.string());
    // The first store has moved the damaged file away, so this creates a new one under the old
    // name.
    WriteBytes(file_, "second damage");
    PreferenceStore second(file_.string());
    ::testing::internal::GetCapturedStderr();

    std::vector<std::string> contents;
    for (const std::string& name : FileNames(dir_)) {
        if (name != "prefs.json.lock") contents.push_back(ReadBytes(dir_ / name));
    }
    // Which name holds which text is not under test, so the texts are sorted before they are
    // compared.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first damage", "second damage"}));
}

// When the damaged file cannot be moved away, saving would destroy it. The store then works in
// memory only, and goes on doing so after the folder becomes writable.
TEST_F(PrefsFileTest, DamagedFileThatCannotBeMovedIsNeverOverwritten) {
    WriteBytes(file_, "{\"CURRENTLEVEL\": ");
    // The damage has to be written before this, as nothing can be created in the folder
    // afterwards.
    if (!MakeFolderReadOnly()) GTEST_SKIP() << "this user can write into read-only folders";

    ::testing::internal::CaptureStderr();
    PreferenceStore store(file_.string());
    store.SetInt("CURRENTLEVEL", 5);
    std::string warning = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(store.GetInt("CURRENTLEVEL"), 5);
    // One line covers the failed move and the change that was not saved; the SetInt adds none of
    // its own.
    EXPECT_EQ(LineCount(warning), 1) << warning;
    EXPECT_NE(warning.find(file_.string()), std::string::npos) << warning;
    fs::permissions(dir_, fs::perms::owner_all);
    store.SetInt("CURRENTLEVEL", 6);  // the folder is writable again, the damage still there
    EXPECT_EQ(ReadBytes(file_), "{\"CURRENTLEVEL\": ");
    // There is no lock file either: the folder was read-only when the store opened.
    EXPECT_EQ(FileNames(dir_), std::vector<std::string>{"prefs.json"});
}

// Ways a save can fail part way. Each leaves the old file where it is.
enum class SaveFault { ReadOnlyFolder, DiskFull };

// Runs each test once for every fault. Arrange() goes after a first good save, so there is an old
// file to lose, and Clear() undoes the fault before the results are read.
class PrefsSaveFailureTest : public PrefsFileTest, public ::testing::WithParamInterface<SaveFault> {
protected:
    // False when the fault cannot be arranged for this user.
    bool Arrange() {
        if (GetParam() == SaveFault::ReadOnlyFolder) return MakeFolderReadOnly();
        // A file-size limit stops writes part way, as a full disk does.
        ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
        // Only the soft limit is lowered. The hard limit stays, which is what allows an ordinary
        // process to raise the soft one again.
        rlimit low = savedLimit_;
        low.rlim_cur = 4096;
        // By default this signal ends the process. It has to be ignored before the limit drops, so
        // that a write past it returns an error the store can report.
        std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of being killed
        ::setrlimit(RLIMIT_FSIZE, &low);
        limited_ = true;
        return true;
    }
    // May be called twice: the test calls it once the failed saves are done, and TearDown calls it
    // again in case the test ended early.
    void Clear() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
            std::signal(SIGXFSZ, SIG_DFL);
            limited_ = false;
        }
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override {
        // The limit applies to the whole process, so it must be lifted before the folder is
        // removed and later tests run.
        Clear();
        PrefsFileTest::TearDown();
    }

private:
    // Holds the real limit only while limited_ is true.
    rlimit savedLimit_{};
    bool limited_ = false;
};

// A failed save must cost neither the old file nor the value in memory, and is reported each time.
// The store keeps trying, so the next save that works writes what the failed ones could not.
TEST_P(PrefsSaveFailureTest, KeepsOldFileAndMemoryValueAndReports) {
    PreferenceStore store(file_.string());
    store.SetInt("CURRENTLEVEL", 3);
    const std::string before = ReadBytes(file_);
    // The limit is 4096 bytes, so a file with this 6000-byte key breaks off part way, while the
    // first save with one short key stays under it.
    const std::string longKey(6000, 'k');  // past the size limit; the old file is far below it

    if (!Arrange()) GTEST_SKIP() << "this user can write into read-only folders";
    ::testing::internal::CaptureStderr();
    store.SetInt(longKey, 8);
    // This one also fails under the size limit, as the whole set is written each time and the long
    // key is still in memory.
    store.SetInt("CURRENTLEVEL", 4);
    std::string warnings = ::testing::internal::GetCapturedStderr();
    Clear();

    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_EQ(FileNames(dir_), kSaveAndLock);  // no temp files
    EXPECT_EQ(store.GetInt("CURRENTLEVEL"), 4);
    EXPECT_EQ(store.GetInt(longKey), 8);
    const std::string expected = "ragtag: could not save preferences to " + file_.string() + ": ";
    // Failed saves are not silenced after the first, unlike a store that has given up writing and
    // warns once.
    EXPECT_EQ(LineCount(warnings), 2) << warnings;  // one per failed save
    EXPECT_EQ(warnings.rfind(expected, 0), 0u) << warnings;

    // Once saving works again, everything held in memory reaches the file.
    store.SetInt("GraphicsQuality", 1);
    PreferenceStore reread(file_.string());
    EXPECT_EQ(reread.GetInt("CURRENTLEVEL"), 4);
    EXPECT_EQ(reread.GetInt(longKey), 8);
    EXPECT_EQ(reread.GetInt("GraphicsQuality"), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, PrefsSaveFailureTest,
                         ::testing::Values(SaveFault::ReadOnlyFolder, SaveFault::DiskFull),
                         [](const ::testing::TestParamInfo<SaveFault>& info) {
                             // The suite's test names are built from this text, so it has to
                             // consist of letters, digits or underscores.
                             return info.param == SaveFault::ReadOnlyFolder ? "ReadOnlyFolder"
                                                                            : "DiskFull";
                         });

// Kills a process again and again while it saves, then looks at the file. A save must appear as a
// whole or not at all, so each time the file has to equal one of two known sets.
TEST_F(PrefsFileTest, KilledWriterLeavesOneWholeSet) {
    // Two full sets sharing no key/value pair, so a torn or mixed file cannot pass for either.
    Json setA = Json::object(), setB = Json::object();
    for (int i = 0; i < 16; ++i) {
        setA["key" + std::to_string(i)] = 1000 + i;
        setB["key" + std::to_string(i)] = -2000 - i;
    }
    // With a key of its own on each side, the sets also differ in their key names.
    setA["onlyA"] = 1;
    setB["onlyB"] = 2;
    const fs::path fileA = dir_ / "a.json", fileB = dir_ / "b.json";
    WriteBytes(fileA, setA.dump());
    WriteBytes(fileB, setB.dump());

    // Lives in memory that both processes see. Ordinary variables would be copied by fork, and the
    // parent would never see the child's progress.
    struct Shared {
        std::atomic<int> ready;
        std::atomic<long> saves;
    };
    // Shared and without a file behind it, so the mapping stays common to parent and child across
    // each fork.
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};

    std::mt19937 rng(std::random_device{}());
    // The kill comes after 0 to 3 finished saves plus up to 800 microseconds, so it lands at
    // different points of a save from round to round.
    std::uniform_int_distribution<int> savesBeforeKill(0, 3), extraMicros(0, 800);
    int seenA = 0, seenB = 0;
    const int kills = 240;
    for (int round = 0; round < kills; ++round) {
        // Reset before the fork; otherwise the parent could take the last child's progress for
        // this one's and kill too early.
        shared->ready = 0;
        shared->saves = 0;
        // The child's first store must load set B, whatever the last round left in the file.
        fs::copy_file(fileB, file_, fs::copy_options::overwrite_existing);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Each store holds one whole set; every SetInt rewrites its whole set.
            PreferenceStore b(file_.string());
            // Store b already holds set B in memory, so replacing the file now gives the second
            // store set A. Both may write, as stores of one process share the lock.
            fs::copy_file(fileA, file_, fs::copy_options::overwrite_existing);
            PreferenceStore a(file_.string());
            // Set only after both stores have loaded. Until then the plain file copy is under way,
            // and a kill there would tear the file without any save being at fault.
            shared->ready = 1;
            for (;;) {
                // The value is the one set B already has, so the set stays exact. The test relies
                // on SetInt writing the file even when nothing changes.
                b.SetInt("key0", -2000);
                ++shared->saves;
                a.SetInt("key0", 1000);
                ++shared->saves;
            }
        }
        const long target = savesBeforeKill(rng);
        // Keeps a child that hangs or dies early from stalling the test; the checks after the kill
        // then report it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((shared->ready == 0 || shared->saves < target) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(extraMicros(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended in any other way, such as by a crash, would make the file look fine
        // without having been killed during a save.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer died early";
        ASSERT_EQ(shared->ready.load(), 1) << "writer never started";

        // With exceptions off, torn text parses to a discarded value. It equals neither set, so it
        // ends in the failure branch with the bytes shown.
        Json onDisk = Json::parse(ReadBytes(file_), nullptr, false);
        if (onDisk == setA) {
            ++seenA;
        } else if (onDisk == setB) {
            ++seenB;
        } else {
            FAIL() << "after kill " << round << " the file is neither set:\n" << ReadBytes(file_);
        }
        // A killed save may leave its temp file; the next store to start removes it, so each
        // round starts alike.
        {
            ::testing::internal::CaptureStderr();
            // No warning may appear, so the killed child must not leave the save locked or
            // damaged. This store closes before the next fork; left open, it would hold the lock
            // and keep the next child from writing.
            PreferenceStore next(file_.string());
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
        for (const std::string& name : FileNames(dir_)) {
            ASSERT_EQ(name.find(".tmp-"), std::string::npos) << "after kill " << round;
        }
    }
    ::munmap(memory, sizeof(Shared));
    // Both sets turning up shows the kills really landed among the saves.
    EXPECT_GT(seenA, 0);
    // If only one set ever turned up, the file might not have changed at all, and the test would
    // prove nothing.
    EXPECT_GT(seenB, 0);
}

// Environment variables belong to the whole process, so they are stored before each test and put
// back afterwards.
class DefaultPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // Keeps unset apart from empty, so TearDown can restore either. The text is copied,
            // since a later setenv may invalidate the pointer.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) Set(name, value);
    }
    // No value removes the variable, which is not the same as setting it to an empty text.
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// XDG_DATA_HOME counts only when it is an absolute path; otherwise the folder under HOME is used.
// A trailing slash is not doubled, and with neither variable usable the path is empty.
TEST_F(DefaultPathTest, FollowsXdgDataHomeThenHome) {
    struct Case {
        std::optional<std::string> dataHome, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data", "/home/p", "/data/ragtag/prefs.json"},
        {"/data/", "/home/p", "/data/ragtag/prefs.json"},
        {"", "/home/p", "/home/p/.local/share/ragtag/prefs.json"},
        {"relative/dir", "/home/p", "/home/p/.local/share/ragtag/prefs.json"},
        {std::nullopt, "/home/p", "/home/p/.local/share/ragtag/prefs.json"},
        {"/data", std::nullopt, "/data/ragtag/prefs.json"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        // Labels the case with both inputs and shows an unset variable as such, so it can be told
        // from an empty one.
        SCOPED_TRACE(c.dataHome.value_or("(unset)") + " | " + c.home.value_or("(unset)"));
        Set("XDG_DATA_HOME", c.dataHome);
        Set("HOME", c.home);
        EXPECT_EQ(PreferenceStore::DefaultPath(), c.expected);
    }
}

TEST_F(PrefsFileTest, GlobalPrefsUseTheInstalledStore) {
    // Ownership of the store moves to Prefs, whose static functions work on it until the next
    // Install.
    engine::Prefs::Install(std::make_unique<PreferenceStore>(file_.string()));
    engine::Prefs::SetInt("CURRENTLEVEL", 12);
    engine::Prefs::SetInt("old", 1);
    engine::Prefs::DeleteKey("old");
    EXPECT_EQ(engine::Prefs::GetInt("CURRENTLEVEL"), 12);
    EXPECT_EQ(engine::Prefs::Store().path(), file_.string());
    PreferenceStore reread(file_.string());
    EXPECT_EQ(reread.GetInt("CURRENTLEVEL"), 12);
    EXPECT_FALSE(reread.HasKey("old"));

    // Uninstalling falls back to an empty memory-only store.
    engine::Prefs::Install(nullptr);
    EXPECT_FALSE(engine::Prefs::HasKey("CURRENTLEVEL"));
    EXPECT_EQ(engine::Prefs::GetInt("CURRENTLEVEL", 2), 2);
    engine::Prefs::SetInt("CURRENTLEVEL", 13);
    // The file still says 12: the 13 went into the fallback store, which has no file.
    EXPECT_EQ(PreferenceStore(file_.string()).GetInt("CURRENTLEVEL"), 12);
    // Prefs is static, so an installed store would otherwise reach into later tests in this
    // process.
    engine::Prefs::Install(nullptr);
}

// Runs body in a forked child (another process, as a second copy of the game would be) and
// returns its exit code; what it wrote to stderr goes to stderrOut.
int RunInChild(const std::function<int()>& body, std::string& stderrOut) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    // Text still buffered at the fork would exist twice, and the child would send its copy into
    // the pipe as if body had written it.
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        int code = body();
        // _exit does not flush stdio buffers, so this has to happen first. _exit itself keeps the
        // child from running the test program's own exit handlers.
        std::fflush(stderr);
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    stderrOut.clear();
    char buffer[512];
    // Reads to the end before waiting for the child, since a full pipe would block the child for
    // good. The end comes only when every write end is closed, which is why the parent closed its
    // own.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) stderrOut.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Also gives -1 when a signal killed the child, so a crash cannot be taken for an exit code.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Another process keeping a store open on a save until Release().
class StoreInOtherProcess {
public:
    // Returns once the child has opened its store, or has failed to, so the caller needs no sleep.
    // Check started() before relying on the lock.
    explicit StoreInOtherProcess(const fs::path& file) {
        // The child writes one byte to the first pipe when its store is open. The second carries
        // no data: the parent closes its end to tell the child to stop.
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        std::fflush(stderr);
        child_ = ::fork();
        if (child_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int devNull = ::open("/dev/null", O_WRONLY);  // its warnings are not under test
            ::dup2(devNull, STDERR_FILENO);
            ::close(ready[0]);
            ::close(go[1]);
            PreferenceStore store(file.string());
            // Sent after the constructor has finished, so by the time the parent reads it the save
            // is already taken.
            char byte = 'r';
            (void)!::write(ready[1], &byte, 1);
            // Blocks until the parent closes its end. The child has closed its own copy of that
            // end above; with it open, the read would never see the end.
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char byte = 0;
        // If the child dies first, the read returns 0 and byte keeps its 0, so started_ stays
        // false instead of the test hanging.
        while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        started_ = byte == 'r';
    }
    ~StoreInOtherProcess() { Release(); }
    bool started() const { return started_; }
    // Does not return before the child is gone, so the lock is free afterwards. The ids are reset,
    // so the destructor can call this again without closing or waiting twice.
    void Release() {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    // -1 means there is no child to wait for, and for go_ that there is no pipe end to close.
    pid_t child_ = -1;
    int go_ = -1;
    bool started_ = false;
};

// A save that exists but cannot be read may be perfectly good. It must not be treated as damaged
// or missing: the store starts empty, keeps its changes in memory and leaves the file for a later
// run.
TEST_F(PrefsFileTest, SaveThatCannotBeReadIsLeftUntouchedAndNotWritten) {
    struct Case {
        const char* name;
        int openError;  // the open fails with this
        int readError;  // else a read after the first one fails with this
    };
    const Case cases[] = {
        {"open: permission denied", EACCES, 0},
        {"open: too many open files", EMFILE, 0},
        {"read: I/O error", 0, EIO},
        {"read: permission denied", 0, EACCES},
    };
    const std::string intact = R"({"CURRENTLEVEL": 7, "LASTLEVEL": 9})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        WriteBytes(file_, intact);
        // Starts again at 0 in each case, so the first read of each case goes through.
        int reads = 0;
        // Stands in for the system calls the store reads with, so errors that are hard to cause
        // for real can be given on demand.
        PreferenceStore::FileCalls calls;
        calls.open = [&](const char* path, int flags) {
            if (c.openError == 0) return ::open(path, flags);
            // Fails as the real call would, with -1 and errno, because the warning has to give the
            // reason.
            errno = c.openError;
            return -1;
        };
        calls.read = [&](int fd, void* buffer, std::size_t size) -> long {
            // Lets one read succeed, so the store already has some text when the error comes. It
            // must not take that text for the whole save.
            if (c.readError != 0 && reads++ > 0) {
                errno = c.readError;
                return -1;
            }
            return ::read(fd, buffer, size);
        };

        ::testing::internal::CaptureStderr();
        {
            PreferenceStore store(file_.string(), calls);
            EXPECT_FALSE(store.HasKey("CURRENTLEVEL"));
            // The session plays on in memory without writing.
            store.SetInt("CURRENTLEVEL", 0);
            // Clearing is a change like the others and must not empty the file on disk.
            store.DeleteAll();
            store.SetInt("LASTLEVEL", 1);
            EXPECT_EQ(store.GetInt("LASTLEVEL"), 1);
        }
        std::string warning = ::testing::internal::GetCapturedStderr();

        // One line for the failed read and none for the three changes after it.
        EXPECT_EQ(LineCount(warning), 1) << warning;
        EXPECT_EQ(warning.rfind("ragtag: ", 0), 0u) << warning;
        EXPECT_NE(warning.find(file_.string()), std::string::npos) << warning;
        const int error = c.openError ? c.openError : c.readError;
        // The system's own text for the error must be in the warning, so that the player can see
        // the cause.
        EXPECT_NE(warning.find(std::generic_category().message(error)), std::string::npos)
            << warning;
        EXPECT_NE(warning.find("not saving"), std::string::npos) << warning;
        // Nothing set aside, nothing written: the next run finds the progress.
        EXPECT_EQ(ReadBytes(file_), intact);
        for (const std::string& name : FileNames(dir_)) {
            EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
        }
        // This store uses the real calls, as the next start would, and finds the old values.
        PreferenceStore next(file_.string());
        EXPECT_EQ(next.GetInt("CURRENTLEVEL"), 7);
        EXPECT_EQ(next.GetInt("LASTLEVEL"), 9);
    }
}

// The same through the real permission check. Root reads any file, so as root the store runs
// in a child that has become an ordinary user.
TEST_F(PrefsFileTest, SaveWithoutReadPermissionIsLeftUntouched) {
    const std::string intact = R"({"CURRENTLEVEL": 4})";
    WriteBytes(file_, intact);
    fs::permissions(file_, fs::perms::none);
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    // The folder goes to the ordinary user as well, so that the child could write there. The file
    // then survives because the store leaves it alone, not because the folder stops it.
    if (root &&
        (::chown(dir_.c_str(), nobody, nobody) != 0 || ::chown(file_.c_str(), nobody, nobody) != 0))
        GTEST_SKIP() << "cannot hand the folder to an ordinary user";
    if (!root && ::access(file_.c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads files without permission";

    std::string warning;
    // The child's exit code says which step failed: 10 for giving up root, 11 for a file that is
    // readable after all, 12 for a value lost from memory.
    int code = RunInChild(
        [&] {
            // The group has to change first: once the user is no longer root, the process may not
            // change it.
            if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) return 10;
            if (::access(file_.c_str(), R_OK) == 0) return 11;
            PreferenceStore store(file_.string());
            store.SetInt("CURRENTLEVEL", 0);
            return store.GetInt("CURRENTLEVEL") == 0 ? 0 : 12;
        },
        warning);
    ASSERT_EQ(code, 0) << warning;
    // Read permission has to come back before the test can compare the bytes.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadBytes(file_), intact);
    EXPECT_EQ(LineCount(warning), 1) << warning;
    EXPECT_NE(warning.find(file_.string()), std::string::npos) << warning;
    EXPECT_NE(warning.find("Permission denied"), std::string::npos) << warning;
    for (const std::string& name : FileNames(dir_)) {
        EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
    }
}

// Anything but a regular file within the size limit is refused, also when a link leads to it.
// Opening it must not block or read on for ever, and the store must not rename it, replace it or
// put files beside it.
TEST_F(PrefsFileTest, OnlyRegularFilesAreReadOrWritten) {
    struct Case {
        const char* name;
        // Puts the thing to be tested at the given path. Some kinds need rights the user may lack,
        // so false skips the case.
        std::function<bool(const fs::path&)> make;  // false when it cannot be made here
        const char* says;
    };
    const fs::path elsewhere = dir_ / "elsewhere";
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "not a regular file (a FIFO)"},
        {"symlink to a FIFO",
         [&](const fs::path& p) {
             return ::mkfifo(elsewhere.c_str(), 0600) == 0 &&
                    ::symlink(elsewhere.c_str(), p.c_str()) == 0;
         },
         "not a regular file (a FIFO)"},
        {"folder",
         [](const fs::path& p) {
             // The comma runs the write and then yields true, so only a failed folder creation
             // counts as failure. The file inside shows that a folder with contents is handled
             // too.
             return fs::create_directory(p) && (WriteBytes(p / "inside", "x"), true);
         },
         "not a regular file (a folder)"},
        // A node of its own in the test's folder (the same device as /dev/null): renaming it
        // would touch nothing else.
        {"character device",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "not a regular file (a character device)"},
        {"symlink to /dev/zero",
         [](const fs::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         "not a regular file (a character device)"},
        {"file over the size limit",
         [](const fs::path& p) {
             // Valid JSON: only its size is wrong.
             WriteBytes(p, "{\"CURRENTLEVEL\": 3" +
                               std::string(PreferenceStore::kMaxFileBytes, ' ') + "}");
             return true;
         },
         "larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        // Making a device node usually needs root, so an ordinary user skips that case and goes on
        // with the rest.
        if (!c.make(file_)) {
            std::printf("  (skipped %s: %s)\n", c.name, std::strerror(errno));
            continue;
        }
        struct stat before {};
        // lstat describes the link itself. With stat, a link that had been replaced by its own
        // target would look unchanged.
        ASSERT_EQ(::lstat(file_.c_str(), &before), 0);
        // Taken before the store opens, so the later comparison also catches a lock, temp or
        // set-aside file.
        const std::vector<std::string> namesBefore = FileNames(dir_);
        const std::string linkBefore =
            fs::is_symlink(file_) ? fs::read_symlink(file_).string() : "";

        ::testing::internal::CaptureStderr();
        {
            // The constructor has to return by itself: opening a FIFO for reading normally waits
            // for a writer, and /dev/zero never ends.
            PreferenceStore store(file_.string());
            EXPECT_FALSE(store.HasKey("CURRENTLEVEL"));
            store.SetInt("CURRENTLEVEL", 5);
            EXPECT_EQ(store.GetInt("CURRENTLEVEL"), 5);
        }
        std::string warning = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(LineCount(warning), 1) << warning;
        EXPECT_NE(warning.find(file_.string() + " "), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
        // The same thing under the same name, and nothing new beside it.
        struct stat after {};
        ASSERT_EQ(::lstat(file_.c_str(), &after), 0);
        // The same inode and file type mean it is the same object, not a new one made under the
        // old name.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(FileNames(dir_), namesBefore);
        if (!linkBefore.empty()) {
            EXPECT_EQ(fs::read_symlink(file_).string(), linkBefore);
        }
    }
    // The device a link pointed to must still be one. Run as root, a store that wrote through the
    // link could have replaced it.
    struct stat zero {};
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    EXPECT_TRUE(S_ISCHR(zero.st_mode));
}

// People link their save to another folder. Replacing the link with a file would split the two, so
// the store follows it and does its renaming, locking and setting aside in the target's folder.
TEST_F(PrefsFileTest, SymlinkedSaveIsWrittenThroughToItsTarget) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name in dir_ -> link text
        std::optional<std::string> target;  // real/prefs.json's contents; none = missing
        // -1 where there is nothing to read, as that is the default the test passes.
        int expectedBefore;                 // CURRENTLEVEL read through the link
    };
    const std::string good = R"({"CURRENTLEVEL": 2})";
    const fs::path realFolder = dir_ / "real", real = realFolder / "prefs.json";
    const Case cases[] = {
        {"absolute link", {{"prefs.json", real.string()}}, good, 2},
        {"relative link", {{"prefs.json", "real/prefs.json"}}, good, 2},
        {"chain of links", {{"prefs.json", "hop.json"}, {"hop.json", "real/prefs.json"}}, good, 2},
        {"dangling link", {{"prefs.json", "real/prefs.json"}}, std::nullopt, -1},
        {"link to a damaged save", {{"prefs.json", "real/prefs.json"}}, "{\"CURRENTLEVEL\"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        // Creates dir_ again along with real, since the line above removed both.
        fs::create_directories(realFolder);
        if (c.target) WriteBytes(real, *c.target);
        for (const auto& [name, to] : c.links) fs::create_symlink(to, dir_ / name);

        ::testing::internal::CaptureStderr();
        {
            PreferenceStore store(file_.string());
            EXPECT_EQ(store.GetInt("CURRENTLEVEL", -1), c.expectedBefore);
            store.SetInt("CURRENTLEVEL", 5);
        }
        std::string warnings = ::testing::internal::GetCapturedStderr();
        // Only the damaged target earns a warning. A missing one is a first start, so it stays
        // silent like a missing plain file.
        EXPECT_EQ(LineCount(warnings), c.target == good || !c.target ? 0 : 1) << warnings;

        // Every link is still there, and the progress reached the target.
        bool linksKept = true;
        for (const auto& [name, to] : c.links) {
            linksKept = linksKept && fs::is_symlink(dir_ / name);
            EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
            if (fs::is_symlink(dir_ / name)) {
                EXPECT_EQ(fs::read_symlink(dir_ / name).string(), to);
            }
        }
        // If a link was replaced, the save went elsewhere, and the checks on the target would only
        // repeat that failure.
        if (!linksKept) continue;
        EXPECT_EQ(Json::parse(ReadBytes(real), nullptr, false), Json({{"CURRENTLEVEL", 5}}));
        // The link and the target have to lead to the same value, whichever path is opened.
        EXPECT_EQ(PreferenceStore(file_.string()).GetInt("CURRENTLEVEL"), 5);
        EXPECT_EQ(PreferenceStore(real.string()).GetInt("CURRENTLEVEL"), 5);
        // Temp, lock and set-aside files belong beside the target.
        std::vector<std::string> realNames = FileNames(realFolder);
        // Sorted, the three names are the save, the set-aside file and the lock, so index 1 is the
        // damaged text. It is taken out so that the check below fits every case.
        if (c.target && c.target != good) {
            ASSERT_EQ(realNames.size(), 3u);
            EXPECT_TRUE(IsAsideName(realNames[1])) << realNames[1];
            EXPECT_EQ(ReadBytes(realFolder / realNames[1]), *c.target);
            realNames.erase(realNames.begin() + 1);
        }
        EXPECT_EQ(realNames, kSaveAndLock);
        // Beside the links only the folder real may exist: one link gives two names, the chain of
        // two gives three.
        EXPECT_EQ(FileNames(dir_).size(), c.links.size() + 1);  // the links and real/
    }
}

// Whoever opens the save first may write. A second process gets the saved values and plays on in
// memory, since two writers would overwrite each other's progress.
TEST_F(PrefsFileTest, SecondProcessOnTheSameSaveReadsButNeverWrites) {
    PreferenceStore first(file_.string());
    first.SetInt("CURRENTLEVEL", 5);

    std::string warning;
    int code = RunInChild(
        [&] {
            // The child also carries a forked copy of the first store, and must still count as
            // another process.
            PreferenceStore second(file_.string());
            int seen = second.GetInt("CURRENTLEVEL");
            second.SetInt("CURRENTLEVEL", 1);
            second.SetInt("HIGHSCORE", 2);
            second.DeleteKey("CURRENTLEVEL");
            second.DeleteAll();
            return seen == 5 ? 0 : 1;
        },
        warning);
    EXPECT_EQ(code, 0) << "the second process did not see the saved progress";
    // Four changes were refused, but the player is told once.
    EXPECT_EQ(LineCount(warning), 1) << warning;
    EXPECT_NE(warning.find(file_.string() + " is in use"), std::string::npos) << warning;
    EXPECT_EQ(Json::parse(ReadBytes(file_)), Json({{"CURRENTLEVEL", 5}}));

    // The first one goes on saving; other stores of its own process share its lock.
    first.SetInt("CURRENTLEVEL", 6);
    ::testing::internal::CaptureStderr();
    // Opens while the first store is alive. The lock is held by the process and not by one store,
    // so this one may save without a warning.
    PreferenceStore sameProcess(file_.string());
    sameProcess.SetInt("HIGHSCORE", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PreferenceStore(file_.string()).GetInt("HIGHSCORE"), 3);
}

// The lock must end with the process that held it. The child leaves through _exit without
// destroying its store, so a lock that needs tidying up would stay behind.
TEST_F(PrefsFileTest, SaveIsFreeAgainOnceTheOtherProcessEnds) {
    // Written before the other process starts, so both stores open an existing save.
    WriteBytes(file_, R"({"CURRENTLEVEL": 5})");
    StoreInOtherProcess other(file_);
    ASSERT_TRUE(other.started());

    ::testing::internal::CaptureStderr();
    {
        PreferenceStore blocked(file_.string());
        EXPECT_EQ(blocked.GetInt("CURRENTLEVEL"), 5);
        blocked.SetInt("CURRENTLEVEL", 1);
    }
    std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LineCount(warning), 1) << warning;
    EXPECT_NE(warning.find("in use"), std::string::npos) << warning;
    EXPECT_EQ(Json::parse(ReadBytes(file_)), Json({{"CURRENTLEVEL", 5}}));

    // Waits for the child to end, so the new store below cannot meet a lock that is about to go.
    other.Release();
    ::testing::internal::CaptureStderr();
    // A new store is opened, as a restarted game would do.
    PreferenceStore free(file_.string());
    free.SetInt("CURRENTLEVEL", 8);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Json::parse(ReadBytes(file_)), Json({{"CURRENTLEVEL", 8}}));
}

// A killed save leaves its temp file behind, and the next store that owns the lock clears it away.
// It may remove only regular files with this save's name and the six letters or digits of a temp
// name.
TEST_F(PrefsFileTest, StaleTempFilesOfThisSaveAreRemovedAtStart) {
    WriteBytes(file_, R"({"CURRENTLEVEL": 5})");
    const std::vector<std::string> stale = {"prefs.json.tmp-Ab12Cd", "prefs.json.tmp-zzzzzz"};
    const std::vector<std::string> others = {
        "other.json.tmp-ABCDEF",               // another save's
        "prefs.json.corrupt-20260101T000000",  // set aside for the player
        "prefs.json.tmp-ABC",                  // not a name mkstemp gives
        "prefs.json.tmp-ABCDEFG",
        "prefs.json.tmp-AB_DEF",
        "xprefs.json.tmp-ABCDEF",
    };
    // Cut-off JSON, as a killed save would leave it; it must never be read as the save.
    for (const auto& name : stale) WriteBytes(dir_ / name, "{\"CURRENTLEVEL\": 1");
    for (const auto& name : others) WriteBytes(dir_ / name, "keep");
    // FOLDER and LINKED have six letters, so these names fit the pattern. Only what they are, a
    // folder and a link, keeps them from being removed.
    fs::create_directory(dir_ / "prefs.json.tmp-FOLDER");
    WriteBytes(dir_ / "prefs.json.tmp-FOLDER" / "inside", "keep");
    fs::create_symlink(dir_ / "other.json.tmp-ABCDEF", dir_ / "prefs.json.tmp-LINKED");
    // Looks at the name itself, so a link counts as present even if its target is gone.
    auto present = [&](const std::string& name) {
        struct stat st {};
        return ::lstat((dir_ / name).c_str(), &st) == 0;
    };

    {
        // While another process holds the save, its temp files may be a save under way.
        StoreInOtherProcess other(file_);
        ASSERT_TRUE(other.started());
        // The other process has already cleared the first ones when its store opened, so they are
        // made again.
        for (const auto& name : stale) WriteBytes(dir_ / name, "{\"CURRENTLEVEL\": 1");
        ::testing::internal::CaptureStderr();
        // Without the lock a store may not remove them, or it could delete the file another
        // process is writing.
        PreferenceStore blocked(file_.string());
        ::testing::internal::GetCapturedStderr();
        for (const auto& name : stale) EXPECT_TRUE(present(name)) << name;
    }

    ::testing::internal::CaptureStderr();
    PreferenceStore store(file_.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(store.GetInt("CURRENTLEVEL"), 5);
    for (const auto& name : stale) EXPECT_FALSE(present(name)) << name;
    for (const auto& name : others) {
        EXPECT_TRUE(present(name)) << name;
        // Being there is not enough: the bytes must be the same too.
        EXPECT_EQ(ReadBytes(dir_ / name), "keep") << name;
    }
    EXPECT_EQ(ReadBytes(dir_ / "prefs.json.tmp-FOLDER" / "inside"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir_ / "prefs.json.tmp-LINKED"));
}

// A JSON file holds text, so a key that is not UTF-8 could not be saved and read back. It is
// refused with a warning, in memory as well, so what the store holds and what it can save stay the
// same.
TEST_F(PrefsFileTest, KeyThatIsNotUtf8IsRefused) {
    struct Case {
        const char* name;
        std::string key;
    };
    // Each breaks another rule: c0 af spells a slash in two bytes where one is enough, ed a0 80
    // would be U+D800, f4 90 80 80 would be U+110000, and e2 82 lacks its third byte.
    const Case refused[] = {
        {"byte never in UTF-8", "bad\xff"},   {"lone continuation byte", "\x80key"},
        {"overlong slash", "a\xc0\xaf"},      {"UTF-16 surrogate", "\xed\xa0\x80"},
        {"cut-off sequence", "euro\xe2\x82"}, {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
    };
    PreferenceStore store(file_.string());
    store.SetInt("CURRENTLEVEL", 9);
    // Compared after each refused key, which must not change the file in any way.
    const std::string saved = ReadBytes(file_);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        store.SetInt(c.key, 1);
        std::string warning = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(LineCount(warning), 1) << warning;
        EXPECT_NE(warning.find("not valid UTF-8"), std::string::npos) << warning;
        EXPECT_FALSE(store.HasKey(c.key));
        EXPECT_EQ(store.GetInt(c.key, -1), -1);
        EXPECT_EQ(ReadBytes(file_), saved);
    }
    // Only CURRENTLEVEL is left, so none of the refused keys got in under a changed name.
    EXPECT_EQ(store.values().size(), 1u);

    // Keys that are UTF-8 come back as they went in, whatever their script.
    const std::string accepted[] = {"Größe", "€", "\xf0\x9f\x98\x80", "", "tab\tand\"quote"};
    for (const std::string& key : accepted) store.SetInt(key, 3);
    PreferenceStore reread(file_.string());
    for (const std::string& key : accepted) EXPECT_EQ(reread.GetInt(key), 3) << key;
    // The five accepted keys and CURRENTLEVEL make six, so no two keys were merged and none was
    // added.
    EXPECT_EQ(reread.values().size(), std::size(accepted) + 1);
}

}  // namespace
