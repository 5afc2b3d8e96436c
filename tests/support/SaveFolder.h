#pragma once
// A save of the test's own: a fresh folder for each test with the preferences file in it as
// the game's store, so that the files the game keeps beside its save (units, set-ups) land
// there too. Named by the run's seed and the test, so that programs run side by side never
// share one; the store and the folder go when it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/Prefs.h"

namespace support {

class SaveFolder {
public:
    // `prefix` starts the folder's name: the test program's own.
    explicit SaveFolder(const std::string& prefix) {
        const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
        std::string test = run.current_test_info() ? run.current_test_info()->name() : "";
        std::replace(test.begin(), test.end(), '/', '-');  // a parameterised test's name
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(run.random_seed()) + "-" + test);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        engine::Prefs::Install(
            std::make_unique<engine::PreferenceStore>((path_ / "prefs.json").string()));
    }
    ~SaveFolder() {
        engine::Prefs::Install(nullptr);  // closes the file before its folder goes
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace support
