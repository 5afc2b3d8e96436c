#include "engine/core/Prefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/FileWrite.h"

namespace engine {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

void Warn(const std::string& line) {
    std::fprintf(stderr, "ragtag: %s\n", line.c_str());
}

// Keys and file names are quoted JSON-style so that strange bytes cannot split the line.
std::string Quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool IsUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The path with every symlink at its end followed, so that saves go to the link's target
// and the link stays. A dangling link gives the path it points to. ELOOP in errorOut when
// the links go round.
std::string FollowLinks(const std::string& path, int& errorOut) {
    fs::path current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return current.string();
        fs::path next(std::string(link.data(), static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    errorOut = ELOOP;
    return path;
}

enum class ReadOutcome { Read, Missing, Failed, NotRegular, TooLarge };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Read;
    std::string text;
    int error = 0;     // Failed
    std::string kind;  // NotRegular
};

// The whole file, read only if it is a regular file of at most kMaxFileBytes. The open does
// not block, so a FIFO put in its place cannot hang start-up.
ReadResult ReadSave(const std::string& path, const PreferenceStore::FileCalls& calls) {
    ReadResult result;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    int fd = calls.open ? calls.open(path.c_str(), flags) : ::open(path.c_str(), flags);
    if (fd < 0) {
        // A folder on the way that is not one still means "no file here".
        int error = errno;
        result.outcome =
            error == ENOENT || error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
        result.error = error;
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.outcome = ReadOutcome::Failed;
        result.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        result.outcome = ReadOutcome::NotRegular;
        result.kind = KindOf(st.st_mode);
    } else if (static_cast<std::uintmax_t>(st.st_size) > PreferenceStore::kMaxFileBytes) {
        result.outcome = ReadOutcome::TooLarge;
    }
    char buffer[8192];
    while (result.outcome == ReadOutcome::Read) {
        long n = calls.read ? calls.read(fd, buffer, sizeof buffer)
                            : static_cast<long>(::read(fd, buffer, sizeof buffer));
        if (n > 0) {
            // The size can change after fstat (a file still being written to).
            if (result.text.size() + static_cast<std::size_t>(n) > PreferenceStore::kMaxFileBytes)
                result.outcome = ReadOutcome::TooLarge;
            else
                result.text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result.outcome = ReadOutcome::Failed;
            result.error = errno;
        }
    }
    ::close(fd);
    if (result.outcome != ReadOutcome::Read) result.text.clear();
    return result;
}

// Why the text is not a store, or nullopt when every entry is a 32-bit integer.
std::optional<std::string> Parse(const std::string& text,
                                 std::map<std::string, int, std::less<>>& out) {
    Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return "not valid JSON";
    if (!doc.is_object()) return "not a JSON object";
    for (const auto& [key, value] : doc.items()) {
        bool fits = false;
        if (value.is_number_unsigned()) {
            fits = value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<int>::max()};
        } else if (value.is_number_integer()) {
            auto v = value.get<std::int64_t>();
            fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        }
        if (!fits) return "value of " + Quoted(key) + " is not a 32-bit integer";
        out[key] = static_cast<int>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::string Serialize(const std::map<std::string, int, std::less<>>& values) {
    Json doc = Json::object();
    for (const auto& [key, value] : values) doc[key] = value;
    // SetInt refuses keys that are not UTF-8; replacing rather than throwing is only a
    // backstop so that a save can never fail on one.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string FolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Temp file in the same folder, fsync, rename over the target, fsync the folder: whatever
// happens, the target is either the old file or the complete new one. Returns the reason on
// failure; the temp file is gone by then.
std::optional<std::string> WriteAtomically(const std::string& path, const std::string& text) {
    const std::string folder = FolderOf(path);
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return ErrorText(errno);
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return ErrorText(error);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

    // The new name itself is only durable once the folder entry is on disk.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return "saved, but cannot sync folder: " + ErrorText(errno);
    int synced = ::fsync(dirFd);
    int syncError = errno;
    ::close(dirFd);
    if (synced != 0) return "saved, but cannot sync folder: " + ErrorText(syncError);
    return std::nullopt;
}

void ChangedOnDisk() {
    SaveFolderChanged();
}

// Removes what killed saves of this file left behind: PATH.tmp-XXXXXX as mkstemp names
// them, regular files only. Only called while holding the lock, so no save is under way.
void RemoveStaleTemps(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string prefix = fs::path(path).filename().string() + ".tmp-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool ours = true;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            char c = name[i];
            ours = ours &&
                   ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        if (ours) stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        std::string full = (fs::path(folder) / name).string();
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
    }
}

std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &local);
    return text;
}

// Renames without ever replacing an existing file: a second damaged file in the same second
// must not destroy the first one set aside.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifndef __EMSCRIPTEN__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // Some file systems cannot do that atomically; checking first is the best they allow.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// One per locked save and process: the stores of one process share it (an flock taken twice
// by one process would shut out its own second store).
struct PreferenceStore::Lock {
    int fd = -1;
    pid_t owner = 0;  // a forked child must take its own
    dev_t device = 0;
    ino_t inode = 0;
    ~Lock() { ::close(fd); }
};

namespace {

std::mutex gLocksMutex;
std::vector<std::weak_ptr<PreferenceStore::Lock>> gLocks;

const char* const kNotSaving = "; leaving it untouched and not saving this session";

std::string TooLarge(const std::string& path) {
    return "preferences file " + path + " is larger than " +
           std::to_string(PreferenceStore::kMaxFileBytes >> 20) + " MiB" + kNotSaving;
}

std::string InUse(const std::string& path) {
    return "preferences file " + path +
           " is in use by another running copy of the game; not saving this session";
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : PreferenceStore(std::move(path), {}) {}

PreferenceStore::PreferenceStore(std::string path, FileCalls calls)
    : path_(std::move(path)), calls_(std::move(calls)) {
    if (!path_.empty()) Load();
}

void PreferenceStore::StopSaving(const std::string& line) {
    writable_ = false;
    lock_.reset();
    Warn(line);
}

// Advisory lock on PATH.lock beside the save (the save itself is replaced at every write, so
// it cannot carry the lock). Held until the last store of this process on it goes away.
PreferenceStore::LockResult PreferenceStore::TakeLock(std::string& problem) {
    const std::string lockPath = target_ + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        problem = "cannot open " + lockPath + ": " + ErrorText(errno);
        if (fd >= 0) ::close(fd);
        return LockResult::Failed;
    }
    std::lock_guard<std::mutex> guard(gLocksMutex);
    for (const auto& weak : gLocks) {
        auto held = weak.lock();
        if (held && held->owner == ::getpid() && held->device == st.st_dev &&
            held->inode == st.st_ino) {
            ::close(fd);
            lock_ = std::move(held);
            return LockResult::Held;
        }
    }
    bool alone = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return LockResult::Busy;
        }
        // A file system without locks must not stop the game saving; it only means that
        // another process cannot be ruled out.
        alone = false;
    }
    auto lock = std::make_shared<Lock>();
    lock->fd = fd;
    lock->owner = ::getpid();
    lock->device = st.st_dev;
    lock->inode = st.st_ino;
    gLocks.erase(std::remove_if(gLocks.begin(), gLocks.end(),
                                [](const std::weak_ptr<Lock>& weak) { return weak.expired(); }),
                 gLocks.end());
    gLocks.push_back(lock);
    lock_ = std::move(lock);
    if (alone) RemoveStaleTemps(target_);
    return LockResult::Held;
}

void PreferenceStore::Load() {
    int loopError = 0;
    target_ = FollowLinks(path_, loopError);
    if (loopError != 0) {
        StopSaving("cannot read preferences file " + path_ + " (" + ErrorText(loopError) + ")" +
                   kNotSaving);
        return;
    }
    // Never even open what is not a regular file: opening some devices does something. Both
    // refusals are checked again on the open file.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            StopSaving("preferences file " + path_ + " is not a regular file (" +
                       KindOf(st.st_mode) + ")" + kNotSaving);
            return;
        }
        if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) {
            StopSaving(TooLarge(path_));
            return;
        }
    }
    // Locked before reading, so that no other process saves between our read and our writes.
    std::string lockProblem;
    if (TakeLock(lockProblem) == LockResult::Busy) StopSaving(InUse(path_));

    ReadResult read = ReadSave(target_, calls_);
    // While another process owns the file its problems are that process's to report.
    if (!writable_ && read.outcome != ReadOutcome::Read) return;
    switch (read.outcome) {
        case ReadOutcome::Missing:
            return;
        case ReadOutcome::Failed:
            StopSaving("cannot read preferences file " + path_ + " (" + ErrorText(read.error) +
                       ")" + kNotSaving);
            return;
        case ReadOutcome::NotRegular:
            StopSaving("preferences file " + path_ + " is not a regular file (" + read.kind + ")" +
                       kNotSaving);
            return;
        case ReadOutcome::TooLarge:
            StopSaving(TooLarge(path_));
            return;
        case ReadOutcome::Read:
            break;
    }
    std::map<std::string, int, std::less<>> loaded;
    if (auto problem = Parse(read.text, loaded)) {
        if (writable_) SetAside(*problem);
        return;
    }
    values_ = std::move(loaded);
}

void PreferenceStore::SetAside(const std::string& reason) {
    // Beside the link's target when the save is a symlink: the link stays for the next save.
    const std::string base = target_ + ".corrupt-" + Timestamp();
    int error = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        error = RenameNoReplace(target_, aside);
        if (error == 0) {
            ChangedOnDisk();
            Warn("preferences file " + path_ + " is damaged (" + reason + "); moved it to " +
                 aside + " and started from defaults");
            return;
        }
        if (error != EEXIST) break;
    }
    // Saving now would overwrite the only copy of the player's data.
    writable_ = false;
    lock_.reset();
    Warn("preferences file " + path_ + " is damaged (" + reason +
         ") and could not be moved aside (" + ErrorText(error) +
         "); using defaults and not saving this session");
}

void PreferenceStore::Save() {
    if (path_.empty() || !writable_) return;
    auto failed = [&](const std::string& why) {
        Warn("could not save preferences to " + path_ + ": " + why);
    };
    const std::string text = Serialize(values_);
    // A file this store would refuse to read back is no save.
    if (text.size() > kMaxFileBytes) {
        failed("it would be larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
        return;
    }
    const std::string folder = FolderOf(target_);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        failed("cannot create folder " + folder + ": " + ec.message());
        return;
    }
    // Taken here when the folder did not exist (or could not be written) at start-up.
    if (!lock_) {
        std::string problem;
        LockResult lock = TakeLock(problem);
        if (lock == LockResult::Busy) {
            StopSaving(InUse(path_));
            return;
        }
        if (lock == LockResult::Failed) {
            failed(problem);
            return;
        }
    }
    if (auto problem = WriteAtomically(target_, text)) failed(*problem);
    ChangedOnDisk();
}

bool PreferenceStore::HasKey(const std::string& key) const {
    return values_.count(key) != 0;
}

int PreferenceStore::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void PreferenceStore::SetInt(const std::string& key, int value) {
    // JSON holds only UTF-8: such a key would come back changed after a restart.
    if (!IsUtf8(key)) {
        Warn("refused preference key " + Quoted(key) + ": it is not valid UTF-8");
        return;
    }
    values_[key] = value;
    Save();
}

void PreferenceStore::DeleteKey(const std::string& key) {
    values_.erase(key);
    Save();
}

void PreferenceStore::DeleteAll() {
    values_.clear();
    Save();
}

std::string PreferenceStore::DefaultPath() {
    // Relative values are to be ignored by the XDG rules.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return (fs::path(dataHome) / "ragtag" / "prefs.json").string();
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') {
        return (fs::path(home) / ".local" / "share" / "ragtag" / "prefs.json").string();
    }
    return {};
}

namespace {
std::unique_ptr<PreferenceStore>& InstalledStore() {
    static auto store = std::make_unique<PreferenceStore>();
    return store;
}
}  // namespace

void Prefs::Install(std::unique_ptr<PreferenceStore> store) {
    InstalledStore() = store ? std::move(store) : std::make_unique<PreferenceStore>();
}

PreferenceStore& Prefs::Store() {
    return *InstalledStore();
}
bool Prefs::HasKey(const std::string& key) {
    return Store().HasKey(key);
}
int Prefs::GetInt(const std::string& key, int defaultValue) {
    return Store().GetInt(key, defaultValue);
}
void Prefs::SetInt(const std::string& key, int value) {
    Store().SetInt(key, value);
}
void Prefs::DeleteKey(const std::string& key) {
    Store().DeleteKey(key);
}

}  // namespace engine
