/*
 * Walks dotted paths through the registered types of a live world and hands back a Place: the
 * address and type of a value, a list's count, or an entity or component. Resolve cuts the text
 * with SplitPath, finds the starting object from the first segment, then goes on one segment at a
 * time, through Step for names and Index for numbers. Step follows references by itself through
 * Deref. Nothing is kept between calls, and a path that Resolve cannot follow ends in a PathError.
 */
#include "app/driver/PathEval.h"

#include <cstdlib>

namespace driver {

using engine::Component;
using engine::ComponentInfo;
using engine::Entity;
using engine::Registry;
using engine::TypeDesc;

// Empty segments are dropped, so "A..b" reads as "A.b". An index keeps its brackets, which is how
// Resolve tells it from a name.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '.') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (c == '[') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            std::size_t close = path.find(']', i);
            if (close == std::string::npos) throw PathError{"missing ] in '" + path + "'"};
            out.push_back(path.substr(i, close - i + 1));
            i = close;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

Component* PathEval::FindByType(const ComponentInfo& info) const {
    if (info.instance) return info.instance();
    // A disabled one still answers, so that its `enabled` can be read and set.
    Component* disabled = nullptr;
    for (Component* c : world_.FindObjectsOfType(info)) {
        if (c->enabled()) return c;
        if (!disabled) disabled = c;
    }
    return disabled;
}

namespace {
// A field of an object (a component, or a record inside one); owner gets its write hook.
Place FieldPlace(const engine::FieldInfo& f, void* object, Component* owner) {
    // The Place holds a raw address and owns nothing, so it is good only while the object it
    // points into stays where it is.
    Place out;
    out.address = f.address(object);
    out.type = f.type;
    out.field = &f;
    out.owner = owner;
    return out;
}
}  // namespace

// A value that is a reference reads as the object it refers to.
Place PathEval::Deref(const Place& p) {
    if (!p.type || p.type->kind != TypeDesc::Kind::Ref) return p;
    // An unset reference fails both casts and ends in the error. The new Place carries no type,
    // field or owner, because whatever is reached next belongs to the object referred to.
    engine::Object* o = p.type->Target(p.address);
    Place out;
    if (auto* e = dynamic_cast<Entity*>(o))
        out.entity = e;
    else if (auto* c = dynamic_cast<Component*>(o))
        out.component = c;
    else
        throw PathError{"the reference is none"};
    return out;
}

Place PathEval::Step(const Place& at0, const std::string& name) const {
    Place at = Deref(at0);
    if (at.isCount) throw PathError{"'count' has no field '" + name + "'"};
    // Only a list answers to "count" here; on anything else the word goes on to be looked up as an
    // ordinary name.
    if (name == "count") {
        if (at.type && at.type->kind == TypeDesc::Kind::Sequence) {
            Place out;
            out.isCount = true;
            out.count = at.type->Count(at.address);
            return out;
        }
    }
    if (at.component) {
        const ComponentInfo* info = at.component->info();
        const engine::FieldInfo* f = info ? info->FindField(name) : nullptr;
        if (!f) {
            // A component also reaches the other components of its entity.
            Place onEntity;
            onEntity.entity = &at.component->entity();
            // The component's own field wins over a component type of the same name. The recursion
            // goes one level deep, since the entity branch either returns or throws.
            if (Registry::FindComponent(name)) return Step(onEntity, name);
            throw PathError{"unknown field '" + name + "' of " + (info ? info->name : "component")};
        }
        return FieldPlace(*f, at.component, at.component);
    }
    if (at.entity) {
        // An entity reaches its components by type name.
        const ComponentInfo* info = Registry::FindComponent(name);
        if (!info)
            throw PathError{"'" + at.entity->name + "' has no component type '" + name + "'"};
        Component* c = at.entity->GetComponent(*info);
        if (!c) throw PathError{"'" + at.entity->name + "' has no " + name};
        Place out;
        out.component = c;
        return out;
    }
    if (at.type && at.type->record()) {
        const engine::FieldInfo* f = at.type->record()->FindField(name);
        if (!f) throw PathError{"unknown field '" + name + "' of " + at.type->record()->name};
        // The owner stays the component around the record, so that a write deep inside still
        // notifies it.
        return FieldPlace(*f, at.address, at.owner);
    }
    throw PathError{"a " + (at.type ? at.type->name : std::string("value")) + " has no field '" +
                    name + "'"};
}

Place PathEval::Index(const Place& at, std::size_t i) const {
    if (!at.type || at.type->kind != TypeDesc::Kind::Sequence)
        throw PathError{"[" + std::to_string(i) + "] on something that is not a list"};
    std::size_t n = at.type->Count(at.address);
    if (i >= n)
        throw PathError{"index " + std::to_string(i) + " out of range (count " + std::to_string(n) +
                        ")"};
    Place out;
    out.address = at.type->At(at.address, i);
    out.type = at.type->element();
    // No field is set for an element, only the owner, so a write to it has no afterWrite hook to
    // call.
    out.owner = at.owner;
    return out;
}

Entity* PathEval::FindNamed(const std::string& name) const {
    // "Parent/Child/Grandchild": the first entity of that name anywhere, then child steps, for
    // entities whose own names repeat (the labels of every unit button).
    std::size_t slash = name.find('/');
    Entity* e = world_.FindEntity(name.substr(0, slash), true);
    if (!e) {
        if (slash == std::string::npos) return nullptr;
        throw PathError{"no entity named '" + name.substr(0, slash) + "'"};
    }
    // For "A/B/C" the first round takes "B" from position 2 with length 1, and the second takes
    // "C" to the end of the text and stops the loop.
    while (slash != std::string::npos) {
        std::size_t from = slash + 1;
        slash = name.find('/', from);
        std::string step = name.substr(from, slash == std::string::npos ? slash : slash - from);
        Entity* child = e->FindChild(step);
        if (!child) throw PathError{"'" + e->name + "' has no child named '" + step + "'"};
        e = child;
    }
    return e;
}

Place PathEval::Resolve(const std::string& path) const {
    auto segs = SplitPath(path);
    if (segs.empty()) throw PathError{"empty path"};
    Place at;
    // A registered type name wins over an entity of the same name.
    if (const ComponentInfo* info = Registry::FindComponent(segs[0])) {
        at.component = FindByType(*info);
        if (!at.component) throw PathError{"no active " + segs[0]};
    } else if (Entity* e = FindNamed(segs[0])) {
        at.entity = e;  // a named entity, then `.Type` to one of its components
    } else {
        throw PathError{"unknown type '" + segs[0] + "'"};
    }
    for (std::size_t i = 1; i < segs.size(); ++i) {
        const std::string& s = segs[i];
        if (s.front() == '[') {
            std::string digits = s.substr(1, s.size() - 2);
            char* end = nullptr;
            long idx = std::strtol(digits.c_str(), &end, 10);
            // "[]" and "[2x]" are refused here. A number too large for a long is clamped by strtol
            // and then fails the range check in Index.
            if (digits.empty() || *end || idx < 0) throw PathError{"bad index " + s};
            at = Index(at, static_cast<std::size_t>(idx));
        } else {
            at = Step(at, s);
        }
    }
    // A reference at the end of the path is left as a value, so that the reference itself can be
    // printed or written.
    return at;
}

Place PathEval::ResolveTarget(const std::string& target) const {
    // The whole text is tried as a name first, so an entity whose name holds a dot, slash or
    // bracket can still be reached.
    if (Entity* e = world_.FindEntity(target, true)) {
        Place p;
        p.entity = e;
        return p;
    }
    if (target.find('/') != std::string::npos) {
        Place p;
        p.entity = FindNamed(target);
        return p;
    }
    if (target.find('.') == std::string::npos && target.find('[') == std::string::npos &&
        !Registry::FindComponent(target))
        throw PathError{"no entity named '" + target + "'"};
    // A path ending in a reference field stands for the object it refers to. What returns from
    // here has an entity or a component, so AsEntity is not null for callers.
    Place p = Deref(Resolve(target));
    if (!p.isObject()) throw PathError{"'" + target + "' is not an entity or component"};
    return p;
}

std::string PathEval::Format(const Place& p) const {
    if (p.isCount) return std::to_string(p.count);
    if (p.type) return p.type->Format(p.address);
    if (Entity* e = p.AsEntity()) return e->name;
    return "none";
}

}  // namespace driver
