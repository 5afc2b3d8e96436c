#pragma once
// Content: templates (a JSON tree of entities with components and field values) and scenes
// (the same format with several roots). Everything is checked while loading; a fault names the
// file and the JSON path, and nothing is half-loaded.
//
//   { "name": "Panel", "tag": "Untagged", "layer": 5, "active": true,
//     "position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//     "components": [ { "type": "Label", "text": "Hello", "target": "Child/Grandchild:Image" } ],
//     "children": [ { "name": "Child" }, { "template": "units/Brawler", "position": [1, 0, 2] } ] }
//
// A child with "template" is a copy of that template; besides name, tag, layer, active and
// placement it may add "components" and "children" to the copy's root and "set" fields anywhere
// in it: "set": { "Hip:Rigidbody.mass": 12, ".:Movement.price": 90 }.
// A reference field holds a path of entity names relative to the template's root ("." is the
// root itself; in a scene the first name is a root entity), with ":Type" to pick a component.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Entity.h"

namespace engine {

// One line: "content/scenes/0.json: /entities/2/components/0/gap: expected a number".
class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Template {
public:
    const std::string& path() const { return path_; }
    // A unit or manager template has one root; a scene has several.
    const std::vector<std::unique_ptr<Entity>>& roots() const { return roots_; }
    Entity& root() const { return *roots_.front(); }
    // Entities and components of the tree, the copies of other templates included.
    std::size_t objects() const { return objects_; }

private:
    friend class Content;
    friend class ContentLoader;
    friend class World;
    std::string path_;
    std::size_t objects_ = 0;
    std::vector<std::unique_ptr<Entity>> roots_;
};

// Where content is read from: one folder, or several searched in order (an overlay such as a
// test's own scenes over the game's content). A folder's name is taken as given: a ':' in it is
// part of the name, never a separator.
struct ContentFolders {
    ContentFolders() = default;
    ContentFolders(std::string folder) {  // NOLINT(google-explicit-constructor): one folder
        if (!folder.empty()) list.push_back(std::move(folder));
    }
    ContentFolders(const char* folder) : ContentFolders(std::string(folder)) {}  // NOLINT
    ContentFolders(std::initializer_list<std::string> folders) : list(folders) {}
    bool empty() const { return list.empty(); }
    std::vector<std::string> list;
};

class Content {
public:
    explicit Content(ContentFolders folders);
    // A template or scene that would expand to more entities and components than this is
    // refused: ten copies of a template that holds ten copies of the next, a few levels deep,
    // are a few lines of text and millions of entities. Our largest (a campaign level's army)
    // is about 4000.
    static constexpr std::size_t kMaxObjects = 200000;
    ~Content();
    const std::string& dir() const { return dir_; }  // the first folder
    // Where a content file is: the first folder that has it (else where it would be in the first).
    std::string PathOf(const std::string& relative) const;

    // A resource template by path, e.g. "Managers/AudioManager"
    // (content/Managers/AudioManager.json). Null when there is no such file; ContentError when it
    // is damaged or the path is unsafe.
    const Template* FindTemplate(std::string_view path);
    bool HasScene(int index) const;
    const Template& Scene(int index);  // ContentError when missing or damaged
    // A template built by code rather than read from a file (a player's own unit, made from
    // one of the game's): kept under `path` as a loaded one is, so that FindTemplate and the
    // world find it. Null when the path is unsafe or a file or template already has it.
    const Template* Adopt(const std::string& path, std::unique_ptr<Entity> root);
    // Loads every scene and every template folder, so that a fault stops the game at start.
    void ValidateAll();
    // Display name of a content file in messages, e.g. "content/scenes/0.json".
    std::string DisplayName(const std::string& relative) const;

    // A text setting of settings.json (one flat object of strings: links, identifiers), or
    // `fallback` when the file or the key is missing. ContentError when the file is damaged.
    std::string Setting(const std::string& key, const std::string& fallback = "");

private:
    friend class ContentLoader;
    friend class ContentBuilder;
    const std::string& FolderOf(const std::string& relative) const;
    const Template& Load(const std::string& relative, bool scene);
    std::string dir_;
    std::vector<std::string> folders_;
    std::map<std::string, std::unique_ptr<Template>> cache_;
    std::set<std::string> loading_;
    std::unique_ptr<std::map<std::string, std::string>> settings_;
};

// Maps the objects of a copied tree to their copies.
class CloneContext {
public:
    Object* Map(Object* original) const {
        auto it = map_.find(original);
        return it == map_.end() ? original : it->second;
    }
    void Add(const Object* original, Object* copy) { map_[original] = copy; }

private:
    std::unordered_map<const Object*, Object*> map_;
};

// Deep copy of an entity tree: entities, components and every registered field, with
// references into the tree pointing at the copies. The copy is inert until a world adopts it.
class Cloner {
public:
    static std::unique_ptr<Entity> Clone(const Entity& original);
    // Several roots copied as one tree, so references between them follow the copies.
    static std::vector<std::unique_ptr<Entity>> CloneAll(const std::vector<const Entity*>& roots);

private:
    using Pairs = std::vector<std::pair<const Component*, Component*>>;
    static std::unique_ptr<Entity> CopyTree(const Entity& src, CloneContext& ctx, Pairs& pairs);
};

// Resource templates by path, on the current world's content.
class Resources {
public:
    static const Template* Load(std::string_view path);
    static const Template* Adopt(const std::string& path, std::unique_ptr<Entity> root);
};

}  // namespace engine
