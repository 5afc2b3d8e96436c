#pragma once
// Paths of the automation driver: "Type.field", going deeper with ".field", ".count" and "[i]"
// through records, references, lists and arrays ("BattleSystem.Team2Stats[0].health").
#include <string>
#include <vector>

#include "engine/core/Registry.h"
#include "engine/core/World.h"

namespace driver {

// Where a path led: a registered value (address + type), or an object (entity or component).
struct Place {
    void* address = nullptr;
    const engine::TypeDesc* type = nullptr;
    const engine::FieldInfo* field = nullptr;  // the field written, for its afterWrite hook
    engine::Component* owner = nullptr;        // the component holding that field
    engine::Entity* entity = nullptr;
    engine::Component* component = nullptr;
    std::size_t count = 0;  // ".count" of a list
    bool isCount = false;

    bool isValue() const { return type != nullptr || isCount; }
    bool isObject() const { return entity != nullptr || component != nullptr; }
    engine::Entity* AsEntity() const { return component ? &component->entity() : entity; }
};

// Thrown for any path that names nothing; the driver turns it into "FILE:LINE: reason".
struct PathError {
    std::string reason;
};

class PathEval {
public:
    explicit PathEval(engine::World& world) : world_(world) {}

    // Resolves a full path to a value or object.
    Place Resolve(const std::string& path) const;
    // The component a TARGET names: an entity name, or a path to an entity or component.
    Place ResolveTarget(const std::string& target) const;
    // An entity by name or by "Parent/Child" path; none when a plain name finds nothing.
    engine::Entity* FindNamed(const std::string& name) const;
    // Text form of a place, as the game shows values.
    std::string Format(const Place& p) const;
    // The component a type name reaches: through the type's single-instance accessor when it
    // has one (which may create it), else the first enabled one on an active entity of the
    // loaded scenes, else the first disabled one there.
    engine::Component* FindByType(const engine::ComponentInfo& info) const;

private:
    Place Step(const Place& at, const std::string& name) const;
    Place Index(const Place& at, std::size_t i) const;
    static Place Deref(const Place& p);

    engine::World& world_;
};

// Splits "A.b[2].c" into segments: "A", "b", "[2]", "c".
std::vector<std::string> SplitPath(const std::string& path);

}  // namespace driver
