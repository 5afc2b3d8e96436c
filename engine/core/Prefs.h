#pragma once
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
    // Empty path = memory only (tests). Otherwise reads the file now: a missing file is an
    // empty store; a damaged one is moved aside to PATH.corrupt-<timestamp> and the store
    // starts empty. If it cannot be moved aside the store never writes over it (memory only).
    explicit PreferenceStore(std::string path = {});

    bool HasKey(const std::string& key) const;
    int GetInt(const std::string& key, int defaultValue = 0) const;
    // Each change is saved to disk at once. A failed save keeps the old file and the new
    // value in memory, and says so on stderr; the next successful save writes everything.
    void SetInt(const std::string& key, int value);
    void DeleteKey(const std::string& key);
    void DeleteAll();

    const std::string& path() const { return path_; }
    // Every value, by key (a recorded session keeps the store it started from).
    const std::map<std::string, int, std::less<>>& values() const { return values_; }

    // $XDG_DATA_HOME/ragtag/prefs.json, else $HOME/.local/share/ragtag/prefs.json;
    // empty (memory only) when neither is set.
    static std::string DefaultPath();

private:
    void Load();
    void Save() const;
    void SetAside(const std::string& reason);

    std::string path_;
    std::map<std::string, int, std::less<>> values_;
    bool writable_ = true;  // false once a damaged file could not be moved out of the way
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
