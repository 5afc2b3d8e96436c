#include "engine/core/Prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::PreferenceStore;
using Json = nlohmann::json;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

long LineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// A fresh folder per test, removed afterwards even if a test left it read-only.
class PrefsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ragtag-prefs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ / "prefs.json";
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    // Chmods the folder read-only; false when this user may write there anyway (root).
    bool MakeFolderReadOnly() {
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        std::string probe = (dir_ / "probe").string();
        int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        fs::permissions(dir_, fs::perms::owner_all);
        return false;
    }

    fs::path dir_;
    fs::path file_;
};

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
        first.SetInt("CURRENTLEVEL", 4);
    }
    PreferenceStore second(nested.string());
    EXPECT_EQ(second.GetInt("CURRENTLEVEL"), 4);
    EXPECT_EQ(second.GetInt("GraphicsQuality"), 2);
    EXPECT_EQ(second.GetInt("lowest"), INT_MIN);
    EXPECT_EQ(second.GetInt("highest"), INT_MAX);
    EXPECT_FALSE(second.HasKey("gone"));
    EXPECT_EQ(second.GetInt("gone", -5), -5);

    // The file is a plain JSON object of the values, and no temp file stays behind.
    EXPECT_EQ(Json::parse(ReadBytes(nested)), Json({{"CURRENTLEVEL", 4},
                                                    {"GraphicsQuality", 2},
                                                    {"lowest", INT_MIN},
                                                    {"highest", INT_MAX}}));
    EXPECT_EQ(FileNames(nested.parent_path()), std::vector<std::string>{"prefs.json"});

    second.DeleteAll();
    PreferenceStore third(nested.string());
    EXPECT_FALSE(third.HasKey("CURRENTLEVEL"));
    EXPECT_FALSE(third.HasKey("highest"));
}

TEST_F(PrefsFileTest, MissingFileIsAnEmptyStoreWithoutWarnings) {
    ::testing::internal::CaptureStderr();
    PreferenceStore store(file_.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(store.HasKey("CURRENTLEVEL"));
    EXPECT_EQ(store.GetInt("CURRENTLEVEL", 1), 1);
    EXPECT_EQ(store.path(), file_.string());
}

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
    EXPECT_NO_THROW(store.SetInt("bad\xff", 1));
    ::testing::internal::CaptureStderr();
    PreferenceStore reread(file_.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reread.GetInt("CURRENTLEVEL"), 9);
}

struct DamagedCase {
    const char* name;
    const char* contents;
};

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
    if (name.rfind(prefix, 0) != 0) return false;
    std::string stamp = name.substr(prefix.size());
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (stamp.size() < 15 || stamp[8] != 'T' || !digits(stamp.substr(0, 8)) ||
        !digits(stamp.substr(9, 6)))
        return false;
    std::string rest = stamp.substr(15);
    return rest.empty() || (rest[0] == '-' && digits(rest.substr(1)));
}

TEST_F(PrefsFileTest, DamagedFileIsSetAsideAndDefaultsUsed) {
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        WriteBytes(file_, c.contents);

        ::testing::internal::CaptureStderr();
        PreferenceStore store(file_.string());
        std::string warning = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(store.HasKey("CURRENTLEVEL"));
        EXPECT_FALSE(store.HasKey("GraphicsQuality"));
        EXPECT_EQ(store.GetInt("CURRENTLEVEL", 1), 1);

        // The damaged bytes are kept, under a name the warning gives.
        std::vector<std::string> names = FileNames(dir_);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(IsAsideName(names[0])) << names[0];
        EXPECT_EQ(ReadBytes(dir_ / names[0]), c.contents);
        EXPECT_EQ(LineCount(warning), 1) << warning;
        EXPECT_EQ(warning.rfind("ragtag: ", 0), 0u) << warning;
        EXPECT_NE(warning.find(file_.string() + " "), std::string::npos) << warning;
        EXPECT_NE(warning.find((dir_ / names[0]).string()), std::string::npos) << warning;

        // The next save writes a clean file that loads silently.
        store.SetInt("GraphicsQuality", 1);
        ::testing::internal::CaptureStderr();
        PreferenceStore reread(file_.string());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(reread.GetInt("GraphicsQuality"), 1);
        EXPECT_FALSE(reread.HasKey("CURRENTLEVEL"));
    }
}

TEST_F(PrefsFileTest, SecondDamagedFileDoesNotReplaceTheFirstSetAside) {
    WriteBytes(file_, "first damage");
    ::testing::internal::CaptureStderr();
    PreferenceStore first(file_.string());
    WriteBytes(file_, "second damage");
    PreferenceStore second(file_.string());
    ::testing::internal::GetCapturedStderr();

    std::vector<std::string> contents;
    for (const std::string& name : FileNames(dir_)) contents.push_back(ReadBytes(dir_ / name));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first damage", "second damage"}));
}

TEST_F(PrefsFileTest, DamagedFileThatCannotBeMovedIsNeverOverwritten) {
    WriteBytes(file_, "{\"CURRENTLEVEL\": ");
    if (!MakeFolderReadOnly()) GTEST_SKIP() << "this user can write into read-only folders";

    ::testing::internal::CaptureStderr();
    PreferenceStore store(file_.string());
    store.SetInt("CURRENTLEVEL", 5);
    std::string warning = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(store.GetInt("CURRENTLEVEL"), 5);
    EXPECT_EQ(LineCount(warning), 1) << warning;
    EXPECT_NE(warning.find(file_.string()), std::string::npos) << warning;
    fs::permissions(dir_, fs::perms::owner_all);
    store.SetInt("CURRENTLEVEL", 6);  // the folder is writable again, the damage still there
    EXPECT_EQ(ReadBytes(file_), "{\"CURRENTLEVEL\": ");
    EXPECT_EQ(FileNames(dir_), std::vector<std::string>{"prefs.json"});
}

// Ways a save can fail part way. Each leaves the old file where it is.
enum class SaveFault { ReadOnlyFolder, DiskFull };

class PrefsSaveFailureTest : public PrefsFileTest, public ::testing::WithParamInterface<SaveFault> {
protected:
    // False when the fault cannot be arranged for this user.
    bool Arrange() {
        if (GetParam() == SaveFault::ReadOnlyFolder) return MakeFolderReadOnly();
        // A file-size limit stops writes part way, as a full disk does.
        ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
        rlimit low = savedLimit_;
        low.rlim_cur = 4096;
        std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of being killed
        ::setrlimit(RLIMIT_FSIZE, &low);
        limited_ = true;
        return true;
    }
    void Clear() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
            std::signal(SIGXFSZ, SIG_DFL);
            limited_ = false;
        }
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override {
        Clear();
        PrefsFileTest::TearDown();
    }

private:
    rlimit savedLimit_{};
    bool limited_ = false;
};

TEST_P(PrefsSaveFailureTest, KeepsOldFileAndMemoryValueAndReports) {
    PreferenceStore store(file_.string());
    store.SetInt("CURRENTLEVEL", 3);
    const std::string before = ReadBytes(file_);
    const std::string longKey(6000, 'k');  // past the size limit; the old file is far below it

    if (!Arrange()) GTEST_SKIP() << "this user can write into read-only folders";
    ::testing::internal::CaptureStderr();
    store.SetInt(longKey, 8);
    store.SetInt("CURRENTLEVEL", 4);
    std::string warnings = ::testing::internal::GetCapturedStderr();
    Clear();

    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_EQ(FileNames(dir_), std::vector<std::string>{"prefs.json"});  // no temp files
    EXPECT_EQ(store.GetInt("CURRENTLEVEL"), 4);
    EXPECT_EQ(store.GetInt(longKey), 8);
    const std::string expected = "ragtag: could not save preferences to " + file_.string() + ": ";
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
                             return info.param == SaveFault::ReadOnlyFolder ? "ReadOnlyFolder"
                                                                            : "DiskFull";
                         });

TEST_F(PrefsFileTest, KilledWriterLeavesOneWholeSet) {
    // Two full sets sharing no key/value pair, so a torn or mixed file cannot pass for either.
    Json setA = Json::object(), setB = Json::object();
    for (int i = 0; i < 16; ++i) {
        setA["key" + std::to_string(i)] = 1000 + i;
        setB["key" + std::to_string(i)] = -2000 - i;
    }
    setA["onlyA"] = 1;
    setB["onlyB"] = 2;
    const fs::path fileA = dir_ / "a.json", fileB = dir_ / "b.json";
    WriteBytes(fileA, setA.dump());
    WriteBytes(fileB, setB.dump());

    struct Shared {
        std::atomic<int> ready;
        std::atomic<long> saves;
    };
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};

    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> savesBeforeKill(0, 3), extraMicros(0, 800);
    int seenA = 0, seenB = 0;
    const int kills = 240;
    for (int round = 0; round < kills; ++round) {
        shared->ready = 0;
        shared->saves = 0;
        fs::copy_file(fileB, file_, fs::copy_options::overwrite_existing);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Each store holds one whole set; every SetInt rewrites its whole set.
            PreferenceStore b(file_.string());
            fs::copy_file(fileA, file_, fs::copy_options::overwrite_existing);
            PreferenceStore a(file_.string());
            shared->ready = 1;
            for (;;) {
                b.SetInt("key0", -2000);
                ++shared->saves;
                a.SetInt("key0", 1000);
                ++shared->saves;
            }
        }
        const long target = savesBeforeKill(rng);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((shared->ready == 0 || shared->saves < target) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(extraMicros(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer died early";
        ASSERT_EQ(shared->ready.load(), 1) << "writer never started";

        Json onDisk = Json::parse(ReadBytes(file_), nullptr, false);
        if (onDisk == setA) {
            ++seenA;
        } else if (onDisk == setB) {
            ++seenB;
        } else {
            FAIL() << "after kill " << round << " the file is neither set:\n" << ReadBytes(file_);
        }
        // A killed save may leave its temp file; clear them so each round starts alike.
        for (const std::string& name : FileNames(dir_)) {
            if (name.find(".tmp-") != std::string::npos) fs::remove(dir_ / name);
        }
    }
    ::munmap(memory, sizeof(Shared));
    // Both sets turning up shows the kills really landed among the saves.
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}

class DefaultPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) Set(name, value);
    }
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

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
        SCOPED_TRACE(c.dataHome.value_or("(unset)") + " | " + c.home.value_or("(unset)"));
        Set("XDG_DATA_HOME", c.dataHome);
        Set("HOME", c.home);
        EXPECT_EQ(PreferenceStore::DefaultPath(), c.expected);
    }
}

TEST_F(PrefsFileTest, GlobalPrefsUseTheInstalledStore) {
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
    EXPECT_EQ(PreferenceStore(file_.string()).GetInt("CURRENTLEVEL"), 12);
    engine::Prefs::Install(nullptr);
}

}  // namespace
