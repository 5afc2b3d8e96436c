#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

// Integer settings and progress kept between runs, stored as one JSON object file.
// Every change is written at once and atomically, so a crash or power cut leaves either the
// old file or the new one. Nothing here throws: problems become one warning line on stderr.
class PreferenceStore {
public:
    // A save larger than this is not read (and never written): a store of integers never
    // comes near it, and reading without a bound could exhaust memory.
    static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

    // How the store opens and reads its file; empty members use the system calls. Tests
    // inject failures through it that root would never see.
    struct FileCalls {
        std::function<int(const char* path, int flags)> open;
        std::function<long(int fd, void* buffer, std::size_t size)> read;
    };

    // Empty path = memory only (tests). Otherwise reads the file now:
    // - a missing file is an empty store;
    // - a file whose content is damaged is moved aside to PATH.corrupt-<timestamp> and the
    //   store starts empty (if it cannot be moved aside the store never writes over it);
    // - a file that cannot be opened or read, is larger than kMaxFileBytes or is not a
    //   regular file (a device, FIFO or folder) is left untouched, and the store starts
    //   empty and saves nothing this session;
    // - while another store (in another process) holds the same file, this one reads it but
    //   saves nothing this session.
    // A symlink is followed: the link stays and its target is read and written.
    // Each of these cases says so in one line on stderr.
    explicit PreferenceStore(std::string path = {});
    PreferenceStore(std::string path, FileCalls calls);

    bool HasKey(const std::string& key) const;
    int GetInt(const std::string& key, int defaultValue = 0) const;
    // Each change is saved to disk at once. A failed save keeps the old file and the new
    // value in memory, and says so on stderr; the next successful save writes everything.
    // A key that is not valid UTF-8 cannot be stored in the file, so it is refused: nothing
    // changes and one line on stderr says so (such a key is never present either).
    void SetInt(const std::string& key, int value);
    void DeleteKey(const std::string& key);
    void DeleteAll();

    const std::string& path() const { return path_; }
    // Every value, by key (a recorded session keeps the store it started from).
    const std::map<std::string, int, std::less<>>& values() const { return values_; }

    // $XDG_DATA_HOME/ragtag/prefs.json, else $HOME/.local/share/ragtag/prefs.json;
    // empty (memory only) when neither is set.
    static std::string DefaultPath();

    struct Lock;  // the advisory lock on a save, shared by the stores of one process

private:
    enum class LockResult { Held, Busy, Failed };

    void Load();
    void Save();
    void SetAside(const std::string& reason);
    LockResult TakeLock(std::string& problem);
    void StopSaving(const std::string& line);

    std::string path_;
    std::string target_;  // path_ with any symlinks at its end followed
    FileCalls calls_;
    std::map<std::string, int, std::less<>> values_;
    std::shared_ptr<Lock> lock_;  // held for the store's life once taken
    bool writable_ = true;        // false once this session must not write the file
};

// The process-wide store game code uses. The app installs the real one at start-up; until
// then (and after Install(nullptr)) a memory-only store answers.
class Prefs {
public:
    // Replaces the store; references from an earlier Store() call become invalid.
    static void Install(std::unique_ptr<PreferenceStore> store);
    static PreferenceStore& Store();
    static bool HasKey(const std::string& key);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static void DeleteKey(const std::string& key);
};

}  // namespace engine
