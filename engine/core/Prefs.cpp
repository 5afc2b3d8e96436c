#include "engine/core/Prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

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

// Whole file as bytes; nullopt with errorOut set when it cannot be read, errorOut == ENOENT
// when there is no file at all.
std::optional<std::string> ReadWholeFile(const std::string& path, int& errorOut) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A folder on the way that is not one still means "no file here".
        errorOut = errno == ENOTDIR ? ENOENT : errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            errorOut = errno;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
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
        // The key is quoted JSON-style so that a strange key cannot split the warning line.
        if (!fits) return "value of " + Json(key).dump() + " is not a 32-bit integer";
        out[key] = static_cast<int>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::string Serialize(const std::map<std::string, int, std::less<>>& values) {
    Json doc = Json::object();
    for (const auto& [key, value] : values) doc[key] = value;
    // Keys that are not UTF-8 would make dump() throw; replacing the bad bytes keeps the file
    // valid and every other value saved.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Temp file in the same folder, fsync, rename over the target, fsync the folder: whatever
// happens, the target is either the old file or the complete new one. Returns the reason on
// failure; the temp file is gone by then.
std::optional<std::string> WriteAtomically(const std::string& path, const std::string& text) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "cannot create folder " + folder.string() + ": " + ec.message();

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
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // Some file systems cannot do that atomically; checking first is the best they allow.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) {
    if (!path_.empty()) Load();
}

void PreferenceStore::Load() {
    int error = 0;
    std::optional<std::string> text = ReadWholeFile(path_, error);
    if (!text) {
        if (error == ENOENT) return;
        SetAside("cannot read it: " + ErrorText(error));
        return;
    }
    std::map<std::string, int, std::less<>> loaded;
    if (auto problem = Parse(*text, loaded)) {
        SetAside(*problem);
        return;
    }
    values_ = std::move(loaded);
}

void PreferenceStore::SetAside(const std::string& reason) {
    const std::string base = path_ + ".corrupt-" + Timestamp();
    int error = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        error = RenameNoReplace(path_, aside);
        if (error == 0) {
            Warn("preferences file " + path_ + " is damaged (" + reason + "); moved it to " +
                 aside + " and started from defaults");
            return;
        }
        if (error != EEXIST) break;
    }
    // Saving now would overwrite the only copy of the player's data.
    writable_ = false;
    Warn("preferences file " + path_ + " is damaged (" + reason +
         ") and could not be moved aside (" + ErrorText(error) +
         "); using defaults and not saving this session");
}

void PreferenceStore::Save() const {
    if (path_.empty() || !writable_) return;
    if (auto problem = WriteAtomically(path_, Serialize(values_))) {
        Warn("could not save preferences to " + path_ + ": " + *problem);
    }
}

bool PreferenceStore::HasKey(const std::string& key) const {
    return values_.count(key) != 0;
}

int PreferenceStore::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void PreferenceStore::SetInt(const std::string& key, int value) {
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
