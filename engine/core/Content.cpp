/*
 * Turns JSON files into trees of entities and components, keeps them as templates and copies them.
 * A request reaches Content::Load, which caches by relative path and has ContentLoader::Build
 * parse the file; ContentBuilder then makes the tree, fetching other templates through the same
 * cache and copying them with Cloner. References between objects wait until the tree stands, and
 * the types' checks run last. LoadContext goes through these steps with the file name and JSON
 * path, so that errors say where they belong. cache_ owns the templates, and loading_ names the
 * ones still being built.
 */
#include "engine/core/Content.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/ContentLoader.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// Folders of content that hold data files rather than templates.
const char* const kDataFolders[] = {"scenes", "sounds", "fonts", "data", "demo"};

// Accepts relative paths whose segments are neither empty nor "." or "..", so a name cannot step
// up out of its folder. For "fx/spark" the loop checks "fx", moves start to 3, checks "spark" and
// ends with start at 9, past the size of 8.
bool IsSafeResourcePath(std::string_view p) {
    if (p.empty() || p.front() == '/' || p.back() == '/') return false;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        std::string_view seg = p.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        // std::isalnum is undefined for negative values, which a plain char may hold, hence the
        // cast.
        for (char c : seg)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
                  c == ' '))
                return false;
        start = end + 1;
    }
    return true;
}

// A key may itself contain a slash, so it is escaped as in JSON Pointer: "Arm/Hand:Light.range"
// becomes "Arm~1Hand:Light.range" and stays one segment of the reported path.
std::string EscapePointer(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

}  // namespace

// ---- load context ------------------------------------------------------------------------

std::string LoadContext::JsonPath() const {
    // The document's root has no segments and is shown as "/"; the segments entities, 2 and name
    // give "/entities/2/name".
    if (path_.empty()) return "/";
    std::string out;
    for (auto& seg : path_) out += "/" + EscapePointer(seg);
    return out;
}

void LoadContext::Fail(const std::string& reason) const {
    throw ContentError(file_ + ": " + JsonPath() + ": " + reason);
}

// A missing file, which FindTemplate reports as null, becomes an error at the place that refers to
// it, so callers can use the result without testing it.
const Template* LoadContext::LoadTemplate(const std::string& path) {
    if (!IsSafeResourcePath(path)) Fail("'" + path + "' is not a valid template path");
    const Template* t = nullptr;
    try {
        t = content_.FindTemplate(path);
    } catch (const ContentError&) {
        throw;  // the named template's own fault, with its own file and path
    }
    if (!t) Fail("no template '" + path + "' (" + content_.DisplayName(path + ".json") + ")");
    return t;
}

// ---- loader ------------------------------------------------------------------------------

class ContentBuilder {
public:
    ContentBuilder(Content& content, LoadContext& ctx) : content_(content), ctx_(ctx) {}

    // Entities nested deeper than this are refused: building, copying and placing a tree
    // recurse once a level, and a file of a million nested children would exhaust the stack.
    // Our deepest content (the ragdoll rig) is 6 levels.
    static constexpr int kMaxDepth = 64;

    // Starts from a bare entity or a copy of a template and then applies the object's keys, so the
    // same keys fill a new entity or change an instance. Depth is 1 at a root and grows by one
    // with each level of children.
    std::unique_ptr<Entity> BuildEntity(const Json& j, int depth = 1) {
        if (!j.is_object()) ctx_.Fail("expected an entity object");
        if (depth > kMaxDepth)
            ctx_.Fail("entities nested more than " + std::to_string(kMaxDepth) + " levels deep");
        std::unique_ptr<Entity> e;
        if (j.contains("template")) {
            // The template's levels start at this depth: one that is 5 levels high at depth 60
            // ends at level 60 - 1 + 5 = 64 and passes, while a height of 6 gives 65 and is
            // refused.
            e = BuildInstance(j);  // counted before it is copied
            // A copied template brings its own levels.
            if (depth - 1 + Height(*e) > kMaxDepth)
                ctx_.Fail("entities nested more than " + std::to_string(kMaxDepth) +
                          " levels deep, with those of the template");
        } else {
            Count(1);
            e = std::make_unique<Entity>("Entity");
        }
        // "set" is a key of instances alone; on a plain entity it falls through to the unknown-key
        // error.
        bool instance = j.contains("template");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            LoadContext::PathScope scope(ctx_, key);
            const Json& v = it.value();
            if (key == "template") continue;
            if (key == "name")
                e->name = String(v);
            else if (key == "tag")
                e->tag = String(v);
            else if (key == "layer") {
                if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 31)
                    ctx_.Fail("expected a layer from 0 to 31");
                e->layer = v.get<int>();
            } else if (key == "active") {
                if (!v.is_boolean()) ctx_.Fail("expected true or false");
                e->activeSelf_ = e->activeInHierarchy_ = v.get<bool>();
            } else if (key == "position") {
                Vec3 p;
                BuiltinDesc<Vec3>().Load(&p, v, ctx_);
                e->transform().setLocalPosition(p);
            } else if (key == "rotation") {
                Quat q;
                BuiltinDesc<Quat>().Load(&q, v, ctx_);
                e->transform().setLocalRotation(q);
            } else if (key == "scale") {
                Vec3 s;
                // A single number scales all three axes alike: 2 gives (2, 2, 2).
                if (v.is_number())
                    s = Vec3::one() * v.get<float>();
                else
                    BuiltinDesc<Vec3>().Load(&s, v, ctx_);
                e->transform().setLocalScale(s);
            } else if (key == "components") {
                BuildComponents(*e, v);
            } else if (key == "set" && instance) {
                ApplyOverrides(*e, v);
            } else if (key == "children") {
                if (!v.is_array()) ctx_.Fail("expected a list of entities");
                for (std::size_t i = 0; i < v.size(); ++i) {
                    LoadContext::PathScope child(ctx_, std::to_string(i));
                    auto c = BuildEntity(v[i], depth + 1);
                    // parent_ is a plain back pointer, while children_ owns the child. On an
                    // instance, the children listed here follow those that the template brought.
                    c->parent_ = e.get();
                    e->children_.push_back(std::move(c));
                }
            } else {
                ctx_.Fail("unknown entity key '" + key + "'");
            }
        }
        return e;
    }

    // Entities and components built so far, copies included.
    std::size_t objects() const { return objects_; }

private:
    // Counted before anything is built or copied, so a file that expands past the limit
    // stops with the path of the entity, component or template copy that crosses it.
    void Count(std::size_t n) {
        // A template copy adds its whole total at once: a template of 10 objects used three times
        // adds 30, although its file is built only once.
        objects_ += n;
        if (objects_ > Content::kMaxObjects)
            ctx_.Fail("expands to more than " + std::to_string(Content::kMaxObjects) +
                      " entities and components, copies of templates included");
    }

    // Counts levels with the entity itself included, 1 for an entity without children, which is
    // why the caller adds the result to depth - 1 and not to depth.
    static int Height(const Entity& e) {
        int h = 0;
        for (auto& c : e.children()) h = std::max(h, Height(*c));
        return h + 1;
    }

    std::string String(const Json& v) {
        if (!v.is_string()) ctx_.Fail("expected a string");
        return v.get<std::string>();
    }

    // "set" of a template instance: {"Path/To/Entity:Type.field": value, ...}, a path of
    // entity names from the instance's root ("." or empty for the root itself).
    void ApplyOverrides(Entity& root, const Json& v) {
        if (!v.is_object()) ctx_.Fail("expected an object of \"path:Type.field\": value");
        for (auto it = v.begin(); it != v.end(); ++it) {
            LoadContext::PathScope scope(ctx_, it.key());
            const std::string& key = it.key();
            std::size_t colon = key.find(':');
            // The dot is searched for after the colon, so entity names may contain dots; without a
            // colon, dot becomes npos too and one test catches both cases. In
            // "Arm/Hand:Light.range" the colon is at 8 and the dot at 14, which gives the path
            // "Arm/Hand", a type of 14 - 8 - 1 = 5 characters, "Light", and the field "range".
            std::size_t dot = colon == std::string::npos ? colon : key.find('.', colon);
            if (dot == std::string::npos)
                ctx_.Fail("expected \"path:Type.field\", got \"" + key + "\"");
            std::string path = key.substr(0, colon);
            std::string typeName = key.substr(colon + 1, dot - colon - 1);
            std::string fieldName = key.substr(dot + 1);
            Entity* e = &root;
            if (!path.empty() && path != ".") {
                std::stringstream ss(path);
                // Each name is looked up among the children of the entity found before it. The
                // loop stops at the first name that is missing and leaves e null for the error
                // below.
                for (std::string seg; e && std::getline(ss, seg, '/');)
                    if (seg != ".") e = e->FindChild(seg);
                if (!e) ctx_.Fail("'" + path + "' names no entity of the template");
            }
            const ComponentInfo* info = Registry::FindComponent(typeName);
            if (!info) ctx_.Fail("unknown component type '" + typeName + "'");
            Component* c = e->GetComponent(*info);
            if (!c)
                ctx_.Fail("'" + (path.empty() ? std::string(".") : path) + "' has no " + typeName);
            // The field is looked up in the found component's own info, so both the lookup and the
            // error go by its concrete type.
            const FieldInfo* f = c->info()->FindField(fieldName);
            if (!f) ctx_.Fail("unknown field '" + fieldName + "' of " + c->info()->name);
            LoadContentField(*f, c, it.value(), ctx_, c->info()->name);
        }
    }

    std::unique_ptr<Entity> BuildInstance(const Json& j) {
        LoadContext::PathScope scope(ctx_, "template");
        const Json& path = j.at("template");
        if (!path.is_string()) ctx_.Fail("expected a template path");
        std::string p = path.get<std::string>();
        // This test must come before LoadTemplate, because Load puts a template into the cache
        // before building it and would hand back the unfinished tree. It also catches longer
        // circles: if a includes b and b includes a, "a.json" is still in loading_ while b is
        // built.
        if (content_.loading_.count(p + ".json")) ctx_.Fail("template '" + p + "' includes itself");
        const Template* t = ctx_.LoadTemplate(p);
        // The total is final here, since Build sets it before the load returns. The copy made next
        // belongs to the caller, so keys applied to it leave the cached tree as it was.
        Count(t->objects());
        return Cloner::Clone(t->root());
    }

    void BuildComponents(Entity& e, const Json& list) {
        if (!list.is_array()) ctx_.Fail("expected a list of components");
        for (std::size_t i = 0; i < list.size(); ++i) {
            LoadContext::PathScope scope(ctx_, std::to_string(i));
            const Json& cj = list[i];
            if (!cj.is_object()) ctx_.Fail("expected a component object");
            auto type = cj.find("type");
            if (type == cj.end() || !type->is_string()) {
                ctx_.Fail("a component needs a \"type\"");
            }
            std::string typeName = type->get<std::string>();
            const ComponentInfo* info = Registry::FindComponent(typeName);
            if (!info) {
                // Makes the error point at the type's value, as in "/components/0/type", rather
                // than at the whole component.
                LoadContext::PathScope t(ctx_, "type");
                ctx_.Fail("unknown component type '" + typeName + "'");
            }
            if (!info->create) ctx_.Fail("component type '" + typeName + "' cannot be created");
            Count(1);
            Component* c = e.Attach(info->create(), info, info->hooks);
            // The path is stored as text because the checks in Build run after the scopes that
            // form it have closed.
            ctx_.loaded.push_back({c, ctx_.JsonPath()});
            for (auto it = cj.begin(); it != cj.end(); ++it) {
                if (it.key() == "type") continue;
                LoadContext::PathScope f(ctx_, it.key());
                const FieldInfo* field = info->FindField(it.key());
                if (!field) ctx_.Fail("unknown field '" + it.key() + "' of " + typeName);
                LoadContentField(*field, static_cast<Component*>(c), it.value(), ctx_, typeName);
            }
        }
    }

    Content& content_;
    LoadContext& ctx_;
    std::size_t objects_ = 0;
};

namespace {

// Resolves "A/B:Type" against the roots of a template (relative to its root) or of a scene
// (the first name is a root entity).
Object* Resolve(const Template& t, bool scene, const LoadContext::PendingRef& r,
                std::string* error) {
    std::string path = r.path;
    std::string typeName;
    // Without a colon typeName stays empty, and the field's own type decides further down what is
    // taken from the entity.
    if (auto colon = path.find(':'); colon != std::string::npos) {
        typeName = path.substr(colon + 1);
        path = path.substr(0, colon);
    }
    Entity* e = nullptr;
    std::vector<std::string> segs;
    std::stringstream ss(path);
    for (std::string seg; std::getline(ss, seg, '/');) segs.push_back(seg);
    if (path.empty() || path == ".") {
        if (scene) {
            *error = "a scene has no root entity; name one";
            return nullptr;
        }
        e = &t.root();
    } else {
        // The path is not empty here, so segs[0] exists. In a scene "Tank/Turret" first finds the
        // root "Tank", the first one if several share the name, and i starts at 1 for "Turret". In
        // a template the search begins below the root, whose name is not part of the path; a
        // leading "." is skipped.
        std::size_t i = 0;
        if (scene) {
            for (auto& root : t.roots())
                if (root->name == segs[0]) {
                    e = root.get();
                    break;
                }
            i = 1;
        } else {
            e = &t.root();
            if (segs[0] == ".") i = 1;
        }
        for (; e && i < segs.size(); ++i) e = e->FindChild(segs[i]);
        if (!e) {
            *error = "'" + path + "' names no entity";
            return nullptr;
        }
    }
    if (!typeName.empty()) {
        const ComponentInfo* info = Registry::FindComponent(typeName);
        if (!info) {
            *error = "unknown component type '" + typeName + "'";
            return nullptr;
        }
        Component* c = e->GetComponent(*info);
        if (!c) {
            *error = "'" + path + "' has no " + typeName;
            return nullptr;
        }
        // A component of the named type may still be the wrong kind for this field, so the field's
        // descriptor decides.
        if (!r.desc->accepts(*c)) {
            *error = "'" + r.path + "' does not fit this field";
            return nullptr;
        }
        return c;
    }
    // With no type named, a field that wants an entity gets the entity itself; another field gets
    // the first component, in the entity's order, that it accepts.
    if (r.desc->wantsEntity()) return e;
    for (auto& c : e->components())
        if (r.desc->accepts(*c)) return c.get();
    const ComponentInfo* want = r.desc->targetInfo();
    *error = "'" + path + "' has no " + (want ? want->name : std::string("fitting component"));
    return nullptr;
}

}  // namespace

// Fills t in a fixed order: tree, object count, references, checks. A failure at any step throws
// and leaves t unfinished, and Load then drops it from the cache.
void ContentLoader::Build(Content& content, const std::string& relative, bool scene, Template& t) {
    std::string display = content.DisplayName(relative);
    LoadContext ctx(content, display);
    const Json doc = ReadContentJson(content.PathOf(relative), ctx);
    ContentBuilder b(content, ctx);
    if (scene) {
        if (!doc.is_object()) ctx.Fail("expected a scene object with \"entities\"");
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            LoadContext::PathScope scope(ctx, it.key());
            if (it.key() == "name") continue;
            if (it.key() != "entities") ctx.Fail("unknown scene key '" + it.key() + "'");
            if (!it.value().is_array()) ctx.Fail("expected a list of entities");
            for (std::size_t i = 0; i < it.value().size(); ++i) {
                LoadContext::PathScope idx(ctx, std::to_string(i));
                t.roots_.push_back(b.BuildEntity(it.value()[i]));
            }
        }
    } else {
        t.roots_.push_back(b.BuildEntity(doc));
    }
    t.objects_ = b.objects();
    // References are resolved only now because a field may name an entity that comes later in the
    // file. The scopes of ctx have closed by this point, so r.where supplies the path for the
    // error.
    for (auto& r : ctx.refs) {
        std::string error;
        Object* o = Resolve(t, scene, r, &error);
        if (!o) throw ContentError(display + ": " + r.where + ": " + error);
        r.slot->reset(o);
    }
    // The types' own checks, on the finished tree.
    for (auto& [component, where] : ctx.loaded) {
        // Puts the file and the component's path in front of a type's complaint: at
        // "/components/0" the field "range" is reported as "/components/0/range", and an empty
        // field name leaves the component's path alone. The two references point at strings that
        // outlive this loop step.
        struct Check : ContentCheck {
            const std::string& file;
            const std::string& at;
            Check(const std::string& f, const std::string& a) : file(f), at(a) {}
            [[noreturn]] void Fail(const std::string& field, const std::string& reason) override {
                throw ContentError(file + ": " + at + (field.empty() ? "" : "/" + field) + ": " +
                                   reason);
            }
        } check(display, where);
        // The chain is gathered from the concrete type towards its bases and walked backwards, so
        // a base type's check runs before that of a type built on it.
        std::vector<const ComponentInfo*> chain;
        for (const ComponentInfo* i = component->info(); i; i = i->baseComponent())
            chain.push_back(i);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if ((*it)->check) (*it)->check(*component, check);
    }
}

// ---- content -----------------------------------------------------------------------------

Content::Content(ContentFolders folders) {
    // The given order is kept, since FolderOf searches from the front. Empty names are dropped,
    // and if none remains the current directory is used.
    for (std::string& d : folders.list)
        if (!d.empty()) folders_.push_back(std::move(d));
    if (folders_.empty()) folders_.push_back(".");
    dir_ = folders_.front();
}

// The first folder that has the file wins, so an earlier folder overrides a later one. A file
// found nowhere is placed in dir_, which gives error messages a definite path.
const std::string& Content::FolderOf(const std::string& relative) const {
    for (auto& f : folders_)
        if (fs::exists(fs::path(f) / relative)) return f;
    return dir_;
}

std::string Content::PathOf(const std::string& relative) const {
    return (fs::path(FolderOf(relative)) / relative).string();
}
Content::~Content() = default;

std::string Content::DisplayName(const std::string& relative) const {
    fs::path d(FolderOf(relative));
    // A folder written with a trailing slash has an empty filename, so its name is taken from the
    // parent path: "game/content/" still yields "content", and the file shows as
    // "content/scenes/0.json".
    std::string base =
        d.filename().empty() ? d.parent_path().filename().string() : d.filename().string();
    if (base == "content") return "content/" + relative;
    return (d / relative).string();
}

const Template& Content::Load(const std::string& relative, bool scene) {
    if (auto it = cache_.find(relative); it != cache_.end()) return *it->second;
    // Registered before it is built, so a field of the template may name the template itself.
    auto t = std::make_unique<Template>();
    // Cuts the five characters of ".json", which relative must end with: "scenes/0.json" becomes
    // "scenes/0".
    t->path_ = relative.substr(0, relative.size() - 5);
    // The cache holds templates by pointer, so ref stays valid when building this one adds further
    // templates to cache_.
    Template& ref = *t;
    cache_[relative] = std::move(t);
    loading_.insert(relative);
    try {
        ContentLoader::Build(*this, relative, scene, ref);
    } catch (...) {
        // Both entries go, so a later request reads the file again instead of getting the
        // unfinished tree or a false report that the template includes itself.
        loading_.erase(relative);
        cache_.erase(relative);
        throw;
    }
    loading_.erase(relative);
    return ref;
}

// A malformed path throws, while a well-formed path without a file returns null, so callers can
// tell the two apart.
const Template* Content::FindTemplate(std::string_view path) {
    if (!IsSafeResourcePath(path))
        throw ContentError("ragtag: '" + std::string(path) + "' is not a valid resource path");
    std::string relative = std::string(path) + ".json";
    // The cache is asked before the disk because an adopted template has no file.
    if (!cache_.count(relative) && !fs::is_regular_file(PathOf(relative))) return nullptr;
    return &Load(relative, false);
}

// Takes ownership in either case: when it returns null, the tree is destroyed along with root. A
// path is refused if the cache or one of the folders already has it, so an adopted tree cannot
// replace content from a file.
const Template* Content::Adopt(const std::string& path, std::unique_ptr<Entity> root) {
    if (!root || !IsSafeResourcePath(path)) return nullptr;
    const std::string relative = path + ".json";
    if (cache_.count(relative) || fs::exists(PathOf(relative))) return nullptr;
    auto t = std::make_unique<Template>();
    t->path_ = path;
    std::size_t objects = 0;
    // Walks the tree with a list instead of recursion and counts as ContentBuilder does, one for
    // each entity and component: a root with two components and one bare child gives 3 + 1 = 4.
    // BuildInstance later adds this total to its limit.
    std::vector<const Entity*> open{root.get()};
    while (!open.empty()) {
        const Entity* e = open.back();
        open.pop_back();
        objects += 1 + e->components().size();
        for (const auto& c : e->children()) open.push_back(c.get());
    }
    t->objects_ = objects;
    t->roots_.push_back(std::move(root));
    const Template* adopted = t.get();
    cache_[relative] = std::move(t);
    return adopted;
}

bool Content::HasScene(int index) const {
    if (index < 0) return false;
    return fs::is_regular_file(PathOf("scenes/" + std::to_string(index) + ".json"));
}

const Template& Content::Scene(int index) {
    std::string relative = "scenes/" + std::to_string(index) + ".json";
    // The message keeps the "file: path: reason" form of the loader's errors, with "/" as the
    // path.
    if (!HasScene(index)) throw ContentError(DisplayName(relative) + ": /: there is no such scene");
    return Load(relative, true);
}

std::string Content::Setting(const std::string& key, const std::string& fallback) {
    // The file is read on the first call and kept. settings_ is assigned only after the whole file
    // has passed, so a damaged file throws again on the next call; a missing file leaves an empty
    // map, and each key gets its fallback.
    if (!settings_) {
        auto values = std::make_unique<std::map<std::string, std::string>>();
        const std::string relative = "settings.json";
        if (fs::is_regular_file(PathOf(relative))) {
            const std::string display = DisplayName(relative);
            LoadContext ctx(*this, display);
            const Json doc = ReadContentJson(PathOf(relative), ctx);
            if (!doc.is_object()) throw ContentError(display + ": /: must be an object");
            for (auto& [name, value] : doc.items()) {
                if (!value.is_string())
                    throw ContentError(display + ": /" + EscapePointer(name) +
                                       ": must be a string");
                (*values)[name] = value.get<std::string>();
            }
        }
        settings_ = std::move(values);
    }
    auto it = settings_->find(key);
    return it == settings_->end() ? fallback : it->second;
}

void Content::ValidateAll() {
    // Only the first folder is walked. FolderOf also looks there first, so the files found here
    // are the ones that Load reads.
    fs::path root(dir_);
    if (!fs::is_directory(root)) throw ContentError(dir_ + ": not a content folder");
    std::vector<std::string> scenes, templates;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        std::string rel = fs::relative(entry.path(), root).generic_string();
        // For "units/tank.json" top is "units". "settings.json" has no slash, so find returns
        // npos, substr keeps the whole name, and top equals rel.
        std::string top = rel.substr(0, rel.find('/'));
        if (top == rel) continue;  // top-level data files (settings)
        if (top == "scenes")
            scenes.push_back(rel);
        else if (std::find(std::begin(kDataFolders), std::end(kDataFolders), top) ==
                 std::end(kDataFolders))
            templates.push_back(rel);
    }
    // Directory iteration has no specified order; sorting makes the same faulty file come up first
    // on each run.
    std::sort(scenes.begin(), scenes.end());
    std::sort(templates.begin(), templates.end());
    Setting("");  // a damaged settings file stops the game at start too
    for (auto& s : scenes) Load(s, true);
    for (auto& t : templates) Load(t, false);
}

// ---- cloning -----------------------------------------------------------------------------

std::unique_ptr<Entity> Cloner::CopyTree(const Entity& src, CloneContext& ctx, Pairs& pairs) {
    auto e = std::make_unique<Entity>(src.name);
    e->tag = src.tag;
    e->layer = src.layer;
    // The copy has no parent yet, so its own flag serves for both values.
    e->activeSelf_ = e->activeInHierarchy_ = src.activeSelf_;
    e->transform().setLocalPosition(src.transform().localPosition());
    e->transform().setLocalRotation(src.transform().localRotation());
    e->transform().setLocalScale(src.transform().localScale());
    ctx.Add(&src, e.get());
    for (auto& c : src.components_) {
        const ComponentInfo* info = c->info();
        if (!info || !info->create || c->isDestroyed()) continue;  // only registered types copy
        Component* copy = e->Attach(info->create(), info, info->hooks);
        ctx.Add(c.get(), copy);
        pairs.emplace_back(c.get(), copy);
    }
    for (auto& ch : src.children_) {
        if (ch->isDestroyed()) continue;
        auto copy = CopyTree(*ch, ctx, pairs);
        copy->parent_ = e.get();
        e->children_.push_back(std::move(copy));
    }
    return e;
}

// Works in two passes, because a field may refer to an object in a part of the tree, or in another
// root, that is copied later. By the time Copy runs, ctx knows all the copies. The results stand
// in the order of roots.
std::vector<std::unique_ptr<Entity>> Cloner::CloneAll(const std::vector<const Entity*>& roots) {
    CloneContext ctx;
    Pairs pairs;
    std::vector<std::unique_ptr<Entity>> out;
    for (const Entity* r : roots) out.push_back(CopyTree(*r, ctx, pairs));
    for (auto& [src, dst] : pairs)
        for (const FieldInfo* f : src->info()->AllFields())
            f->type->Copy(f->address(static_cast<Component*>(dst)),
                          f->address(const_cast<Component*>(src)), ctx);
    return out;
}

std::unique_ptr<Entity> Cloner::Clone(const Entity& original) {
    return std::move(CloneAll({&original}).front());
}

// Without a current world or its content the result is null, and the tree is destroyed with root.
const Template* Resources::Adopt(const std::string& path, std::unique_ptr<Entity> root) {
    Content* c = World::HasCurrent() ? World::Current().content() : nullptr;
    return c ? c->Adopt(path, std::move(root)) : nullptr;
}

// Needs a current world. One without content gives null, the same answer as for a missing file,
// while a malformed path throws ContentError from FindTemplate.
const Template* Resources::Load(std::string_view path) {
    Content* c = World::Current().content();
    return c ? c->FindTemplate(path) : nullptr;
}

}  // namespace engine
