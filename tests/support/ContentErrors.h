#pragma once
// What loading content says, as text the tests can compare: "" when it loads, else the
// ContentError's message (which names the file and the JSON path). Any other exception
// escapes and fails the test. Scratch folders of content for the cases that write their own.
#include <filesystem>
#include <string>

namespace engine {
class Content;
struct ContentFolders;
class World;
}  // namespace engine

namespace support {

// Finding (and so loading and checking) the template at `path` ("units/Dummy").
std::string LoadError(engine::Content& content, const std::string& path);
// The same in a fresh Content over `folders`, so nothing is cached.
std::string LoadError(const engine::ContentFolders& folders, const std::string& path);
// Loading and checking every template and scene of the content.
std::string ValidateError(engine::Content& content);
// Loading scene `index` into the world at once.
std::string SceneLoadError(engine::World& world, int index);

// A content folder of its own under the system's temporary folder, removed with the object.
// Each one gets a fresh name, so cases never see each other's files.
class ScratchContent {
public:
    ScratchContent();
    ~ScratchContent();
    ScratchContent(const ScratchContent&) = delete;
    ScratchContent& operator=(const ScratchContent&) = delete;

    // Writes `text` to `relative` (folders made as needed), replacing what was there.
    void Write(const std::string& relative, const std::string& text) const;
    // Copies an existing file in as `relative`.
    void Copy(const std::filesystem::path& from, const std::string& relative) const;
    const std::filesystem::path& path() const { return dir_; }
    std::string dir() const { return dir_.string(); }
    // The full name of a file in it, as error messages show it.
    std::string File(const std::string& relative) const { return (dir_ / relative).string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace support
