/*
 * Turns a content failure into a string and gives tests folders to write their own content in.
 * Each loader runs one load and returns the error's text, or an empty string when nothing was
 * thrown; the overload over folders builds a new Content and hands it to the other. A
 * ScratchContent makes its folder when built, fills it through Write and Copy, and deletes it when
 * destroyed.
 */
#include "tests/support/ContentErrors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <system_error>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/World.h"

namespace support {

std::string LoadError(engine::Content& content, const std::string& path) {
    try {
        content.FindTemplate(path);
    } catch (const engine::ContentError& e) {
        return e.what();
    }
    return "";
}

std::string LoadError(const engine::ContentFolders& folders, const std::string& path) {
    engine::Content content(folders);
    return LoadError(content, path);
}

std::string ValidateError(engine::Content& content) {
    try {
        content.ValidateAll();
    } catch (const engine::ContentError& e) {
        return e.what();
    }
    return "";
}

std::string SceneLoadError(engine::World& world, int index) {
    try {
        world.LoadSceneNow(index);
    } catch (const engine::ContentError& e) {
        return e.what();
    }
    return "";
}

ScratchContent::ScratchContent() {
    // mkdtemp makes a folder nobody else has, whatever runs beside the test.
    const std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "ragtag-content-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer that ends
    // in a null character.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* made = ::mkdtemp(name.data());
    EXPECT_NE(made, nullptr) << "cannot make " << pattern;
    dir_ = made ? made : pattern;
}

ScratchContent::~ScratchContent() {
    // The error code keeps a failed removal from throwing, which in a destructor would end the
    // program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ScratchContent::Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = dir_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void ScratchContent::Copy(const std::filesystem::path& from, const std::string& relative) const {
    const std::filesystem::path file = dir_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(from, file, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace support
