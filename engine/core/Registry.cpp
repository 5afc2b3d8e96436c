/*
 * Keeps the process-wide tables of component types and converts field values between JSON content,
 * text and memory. Component types register their ComponentInfo through Add, and lookups by name
 * or by type_info read the same static Data(). A field is handled in two steps: its address
 * function yields a void* into the object, and its type's TypeDesc casts that pointer back and
 * formats, parses, loads or copies the value. Descriptors for lists and records call those of
 * their elements and fields, so nesting recurses. On load, a reference path goes to the context
 * instead of being looked up here.
 */
#include "engine/core/Registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/ContentLoader.h"
#include "engine/core/Entity.h"

namespace engine {

// ---- registry ----------------------------------------------------------------------------

namespace {
// std::less<> lets byName be searched with a string_view without building a string. byType is
// keyed by the address of the type_info, so a lookup needs the very object that was registered,
// not merely an equal one.
struct RegistryData {
    std::map<std::string, ComponentInfo*, std::less<>> byName;
    std::map<const std::type_info*, ComponentInfo*> byType;
    Registry::EntityLookup findEntity = nullptr;
};
// The static is built on first use because RAGTAG_REGISTER runs during static initialisation,
// where the order between .cpp files is not fixed. A plain global could be used before its
// constructor had run.
RegistryData& Data() {
    static RegistryData d;
    return d;
}
}  // namespace

ComponentInfo* detail::NewComponentInfo(const char* name, const std::type_info& t) {
    auto* ci = new ComponentInfo();  // lives for the whole process, like the type it describes
    ci->name = name;
    ci->type = &t;
    return ci;
}

// Only the pointer is stored, so info must outlive the registry. Adding a second type under a name
// already taken replaces the name entry, while the first type can still be found by its type_info.
void Registry::Add(ComponentInfo* info) {
    auto& d = Data();
    d.byName[info->name] = info;
    d.byType[info->type] = info;
}

void Registry::SetEntityLookup(EntityLookup lookup) {
    Data().findEntity = lookup;
}

Entity* Registry::FindEntity(const std::string& name) {
    // Until SetEntityLookup has been called this is null, and every name gives a null entity.
    auto lookup = Data().findEntity;
    return lookup ? lookup(name) : nullptr;
}

const ComponentInfo* Registry::FindComponent(std::string_view name) {
    auto& d = Data();
    auto it = d.byName.find(name);
    return it == d.byName.end() ? nullptr : it->second;
}

// Matches the exact type only: a class that is not registered gives null even if its base class
// is. Pass the typeid of the object itself to get its dynamic type.
const ComponentInfo* Registry::Find(const std::type_info& t) {
    auto& d = Data();
    auto it = d.byType.find(&t);
    return it == d.byType.end() ? nullptr : it->second;
}

const ComponentInfo* RegisteredInfoOf(const std::type_info& t) {
    return Registry::Find(t);
}

std::vector<const ComponentInfo*> Registry::Components() {
    std::vector<const ComponentInfo*> out;
    // Walking the map by name is what gives callers the name order.
    for (auto& [name, info] : Data().byName) out.push_back(info);
    return out;
}

// Built on the first call and not passed to Add, so Components() does not list it. InfoOf makes it
// the default base of a component type, which puts it at the end of the base chains and gives all
// of them the `enabled` field.
const ComponentInfo& Registry::ComponentBase() {
    static ComponentInfo* base = [] {
        auto* ci = new ComponentInfo();
        ci->name = "Component";
        ci->type = &typeid(Component);
        ci->accepts = [](const Component&) { return true; };
        // The void* must have been made from a Component*, since a static_cast from void* does no
        // pointer adjustment. A write through the address changes only the flag; RefreshEnabled
        // has to run afterwards for the change to take effect.
        ci->fields.push_back(
            FieldInfo{"enabled", &BuiltinDesc<bool>(),
                      [](void* o) -> void* { return &static_cast<Component*>(o)->enabled_; },
                      [](void* o) { static_cast<Component*>(o)->RefreshEnabled(); }});
        return ci;
    }();
    return *base;
}

const FieldInfo* RecordInfo::FindField(std::string_view fieldName) const {
    // A derived type's field hides a base field of the same name here, although AllFields still
    // lists both.
    for (const RecordInfo* r = this; r; r = r->base)
        for (auto& f : r->fields)
            if (f.name == fieldName) return &f;
    return nullptr;
}

// The chain is gathered from the derived type upwards and then walked backwards to put base fields
// first. The results point into the `fields` vectors, so they stay valid only as long as no field
// is added to those types.
std::vector<const FieldInfo*> RecordInfo::AllFields() const {
    std::vector<const RecordInfo*> chain;
    for (const RecordInfo* r = this; r; r = r->base) chain.push_back(r);
    std::vector<const FieldInfo*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (auto& f : (*it)->fields) out.push_back(&f);
    return out;
}

const OperationInfo* ComponentInfo::FindOperation(std::string_view opName) const {
    // baseComponent() casts without a check, so each link in a component's base chain must itself
    // be a ComponentInfo, never a plain RecordInfo. Own operations come first and hide a base
    // operation of the same name.
    for (const ComponentInfo* c = this; c; c = c->baseComponent())
        for (auto& op : c->operations)
            if (op.name == opName) return &op;
    return nullptr;
}

void LoadContentField(const FieldInfo& f, void* object, const Json& value, LoadContext& ctx,
                      const std::string& owner) {
    if (f.runtime)
        ctx.Fail("'" + f.name + "' of " + owner +
                 " is run-time state that the game sets itself; content cannot set it");
    // Only the value is written: afterWrite is not called here, so neither OnValidate nor
    // RefreshEnabled runs as a result of this load.
    f.type->Load(f.address(object), value, ctx);
}

const char* ArgKindName(ArgKind k) {
    switch (k) {
        case ArgKind::None:
            return "no argument";
        case ArgKind::Int:
            return "an int";
        case ArgKind::Float:
            return "a float";
        case ArgKind::String:
            return "a string";
        case ArgKind::Bool:
            return "a bool";
    }
    // Reached only for a number cast to ArgKind that matches no enumerator, as the switch returns
    // for each of the five.
    return "?";
}

// ---- text forms ----------------------------------------------------------------------------

std::string FormatFloat(float v) {
    char buf[32];
    // %G drops trailing zeros and switches to an exponent from 1E+07 on. Seven digits do not
    // always give the same float back: 16777216 prints as 1.677722E+07, which reads as 16777220.
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(v));
    return buf;
}

static bool ParseFloatText(std::string_view text, float* out) {
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    // strtof sets errno on a range error but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    float v = std::strtof(s.c_str(), &end);
    // The whole text must be used up: "3x" stops at the x and is refused, as is "3 " with its
    // trailing space. "1e99" is refused through ERANGE. On failure *out is not touched.
    if (end != s.c_str() + s.size() || errno == ERANGE) return false;
    *out = v;
    return true;
}

static bool ParseIntText(std::string_view text, int* out) {
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    // Both range tests are needed because the width of long differs by platform. 3000000000 sets
    // ERANGE where long has 32 bits, but fits a 64-bit long and is caught only by the INT32_MAX
    // comparison.
    if (end != s.c_str() + s.size() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Splits on runs of whitespace, so "1  2" gives two words and blank text gives none. Commas do not
// separate: "1,2" is one word.
static std::vector<std::string> Words(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The default for types without a text form; templates, lists and records keep it. The value is
// left as it was, and error must not be null.
bool TypeDesc::Parse(void*, std::string_view, std::string* error) const {
    *error = "a " + name + " cannot be set from text";
    return false;
}

void* TypeDesc::At(void*, std::size_t) const {
    return nullptr;
}

// ---- built-in descriptors ------------------------------------------------------------------

namespace {

// Base for values that hold no reference into an entity tree. Copy is therefore plain assignment
// and ignores the clone context; a copied TemplateRef points at the same template as its source.
template <class T>
class ScalarDesc : public TypeDesc {
public:
    using TypeDesc::TypeDesc;
    void Copy(void* dst, const void* src, const CloneContext&) const override {
        *static_cast<T*>(dst) = *static_cast<const T*>(src);
    }
};

class IntDesc final : public ScalarDesc<int> {
public:
    IntDesc() : ScalarDesc(Kind::Int, "int") {}
    std::string Format(const void* v) const override {
        return std::to_string(*static_cast<const int*>(v));
    }
    bool Parse(void* v, std::string_view t, std::string* err) const override {
        if (ParseIntText(t, static_cast<int*>(v))) return true;
        *err = "expected an integer, got '" + std::string(t) + "'";
        return false;
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        if (!j.is_number_integer()) ctx.Fail("expected an integer");
        auto x = j.get<std::int64_t>();
        if (x < INT32_MIN || x > INT32_MAX) ctx.Fail("integer out of range");
        *static_cast<int*>(v) = static_cast<int>(x);
    }
};

class FloatDesc final : public ScalarDesc<float> {
public:
    FloatDesc() : ScalarDesc(Kind::Float, "float") {}
    std::string Format(const void* v) const override {
        return FormatFloat(*static_cast<const float*>(v));
    }
    bool Parse(void* v, std::string_view t, std::string* err) const override {
        if (ParseFloatText(t, static_cast<float*>(v))) return true;
        *err = "expected a number, got '" + std::string(t) + "'";
        return false;
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        if (!j.is_number()) ctx.Fail("expected a number");
        *static_cast<float*>(v) = j.get<float>();
    }
};

class BoolDesc final : public ScalarDesc<bool> {
public:
    BoolDesc() : ScalarDesc(Kind::Bool, "bool") {}
    std::string Format(const void* v) const override {
        return *static_cast<const bool*>(v) ? "true" : "false";
    }
    bool Parse(void* v, std::string_view t, std::string* err) const override {
        // Text also accepts 1 and 0, matched exactly and in lower case, whereas content must use a
        // JSON boolean: a 1 there is refused by Load.
        if (t == "true" || t == "1")
            *static_cast<bool*>(v) = true;
        else if (t == "false" || t == "0")
            *static_cast<bool*>(v) = false;
        else {
            *err = "expected true or false, got '" + std::string(t) + "'";
            return false;
        }
        return true;
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        if (!j.is_boolean()) ctx.Fail("expected true or false");
        *static_cast<bool*>(v) = j.get<bool>();
    }
};

class StringDesc final : public ScalarDesc<std::string> {
public:
    StringDesc() : ScalarDesc(Kind::String, "string") {}
    std::string Format(const void* v) const override { return *static_cast<const std::string*>(v); }
    // Cannot fail: the text is taken as it is, including spaces and the empty string.
    bool Parse(void* v, std::string_view t, std::string*) const override {
        *static_cast<std::string*>(v) = std::string(t);
        return true;
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        if (!j.is_string()) ctx.Fail("expected a string");
        *static_cast<std::string*>(v) = j.get<std::string>();
    }
};

// Vectors, quaternions and colours share the "list of floats" forms.
template <class T, int N>
class FloatsDesc : public ScalarDesc<T> {
public:
    FloatsDesc(TypeDesc::Kind k, const char* n) : ScalarDesc<T>(k, n) {}
    // Returns the address of the first of N floats. The other methods index from it, so a type
    // used here must hold its floats next to each other, in the order in which they are written.
    virtual float* Slots(T& v) const = 0;
    std::string Format(const void* v) const override {
        // Slots takes a non-const reference, so formatting works on a copy.
        T copy = *static_cast<const T*>(v);
        float* f = Slots(copy);
        std::string out;
        for (int i = 0; i < N; ++i) out += (i ? " " : "") + FormatFloat(f[i]);
        return out;
    }
    bool Parse(void* v, std::string_view t, std::string* err) const override {
        auto w = Words(t);
        // Parsing fills a copy that is stored only when all N words are numbers. With "1 2 x" for
        // a Vec3, the old value stays whole instead of keeping the 1 and 2.
        T out = *static_cast<T*>(v);
        float* f = Slots(out);
        if (w.size() != static_cast<std::size_t>(N)) {
            *err = "expected " + std::to_string(N) + " numbers";
            return false;
        }
        for (int i = 0; i < N; ++i)
            if (!ParseFloatText(w[i], &f[i])) {
                *err = "expected a number, got '" + w[i] + "'";
                return false;
            }
        *static_cast<T*>(v) = out;
        return true;
    }
    // Writes straight into `out`, and count may be below N: ColorDesc passes 3 for a colour
    // without alpha, which leaves the fourth float alone. The caller must have checked that j has
    // at least count entries.
    void LoadFloats(T& out, const Json& j, LoadContext& ctx, int count) const {
        float* f = Slots(out);
        for (int i = 0; i < count; ++i) {
            if (!j[i].is_number()) ctx.Fail("expected a number at index " + std::to_string(i));
            f[i] = j[i].template get<float>();
        }
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        if (!j.is_array() || j.size() != static_cast<std::size_t>(N))
            ctx.Fail("expected a list of " + std::to_string(N) + " numbers");
        LoadFloats(*static_cast<T*>(v), j, ctx, N);
    }
};

class Vec2Desc final : public FloatsDesc<Vec2, 2> {
public:
    Vec2Desc() : FloatsDesc(Kind::Vec2, "Vec2") {}
    float* Slots(Vec2& v) const override { return &v.x; }
};
class Vec3Desc final : public FloatsDesc<Vec3, 3> {
public:
    Vec3Desc() : FloatsDesc(Kind::Vec3, "Vec3") {}
    float* Slots(Vec3& v) const override { return &v.x; }
};

// Content writes rotations as Euler angles in degrees; text shows them the same way.
class QuatDesc final : public ScalarDesc<Quat> {
public:
    QuatDesc() : ScalarDesc(Kind::Quat, "rotation") {}
    std::string Format(const void* v) const override {
        // The angles are computed back from the stored quaternion. Several triples describe the
        // same rotation, so they can differ from the ones that were written.
        Vec3 e = static_cast<const Quat*>(v)->eulerAngles();
        return FormatFloat(e.x) + " " + FormatFloat(e.y) + " " + FormatFloat(e.z);
    }
    bool Parse(void* v, std::string_view t, std::string* err) const override {
        Vec3 e;
        if (!BuiltinDesc<Vec3>().Parse(&e, t, err)) return false;
        *static_cast<Quat*>(v) = Quat::Euler(e);
        return true;
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        Vec3 e;
        // Borrowing the Vec3 descriptor gives rotations the same list check and messages as any
        // three floats; the degrees are converted only once they have all been read.
        BuiltinDesc<Vec3>().Load(&e, j, ctx);
        *static_cast<Quat*>(v) = Quat::Euler(e);
    }
};

class ColorDesc final : public FloatsDesc<Color, 4> {
public:
    ColorDesc() : FloatsDesc(Kind::Color, "Color") {}
    float* Slots(Color& v) const override { return &v.r; }
    bool Parse(void* v, std::string_view t, std::string* err) const override {
        // Three words mean an opaque colour: "1 0.5 0" is parsed as "1 0.5 0 1". The qualified
        // FloatsDesc::Parse call avoids virtual dispatch, which would come straight back to this
        // method.
        if (Words(t).size() == 3) {
            Color c = *static_cast<Color*>(v);
            c.a = 1;
            std::string withAlpha = std::string(t) + " 1";
            if (!FloatsDesc::Parse(&c, withAlpha, err)) return false;
            *static_cast<Color*>(v) = c;
            return true;
        }
        return FloatsDesc::Parse(v, t, err);
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        Color c;
        if (j.is_string()) {
            // "#rrggbb" or "#rrggbbaa"
            std::string s = j.get<std::string>();
            // Alpha starts at 255, so the six-digit form is opaque.
            unsigned parts[4] = {0, 0, 0, 255};
            bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
            for (std::size_t i = 1; ok && i < s.size(); ++i) ok = std::isxdigit(s[i]) != 0;
            if (!ok) ctx.Fail("expected a colour like \"#ff8800\"");
            // Seven characters give three pairs, nine give four. "#ff8800" yields 255, 136, 0 and
            // the preset 255, stored as 1, 0.533, 0 and 1. The hex check above has to come first,
            // because stoul throws on a pair that does not start with a digit.
            for (std::size_t i = 0; i < (s.size() - 1) / 2; ++i)
                parts[i] = static_cast<unsigned>(std::stoul(s.substr(1 + 2 * i, 2), nullptr, 16));
            c = {parts[0] / 255.0f, parts[1] / 255.0f, parts[2] / 255.0f, parts[3] / 255.0f};
        } else if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
            // With three numbers the alpha stays what a newly made Color has; it is not set here.
            LoadFloats(c, j, ctx, static_cast<int>(j.size()));
        } else {
            ctx.Fail("expected a colour: [r, g, b], [r, g, b, a] or \"#rrggbb\"");
        }
        *static_cast<Color*>(v) = c;
    }
};

class TemplateDesc final : public ScalarDesc<TemplateRef> {
public:
    TemplateDesc() : ScalarDesc(Kind::Template, "template") {}
    std::string Format(const void* v) const override {
        auto& t = *static_cast<const TemplateRef*>(v);
        // The path is shown only while a template is set; a path alone prints as "none".
        return t.tpl ? t.path : "none";
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        auto& t = *static_cast<TemplateRef*>(v);
        if (j.is_null()) {
            // A null in content clears both the pointer and the path, so a default set earlier
            // does not survive.
            t = {};
            return;
        }
        if (!j.is_string()) ctx.Fail("expected a template path");
        t.path = j.get<std::string>();
        t.tpl = ctx.LoadTemplate(t.path);
    }
};

}  // namespace

// The descriptors below are function statics for two reasons: registration during static
// initialisation may ask for them before this file's globals exist, and FieldInfo keeps their
// address, so each call must return the same object.
template <>
const TypeDesc& BuiltinDesc<int>() {
    static IntDesc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<float>() {
    static FloatDesc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<bool>() {
    static BoolDesc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<std::string>() {
    static StringDesc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<Vec2>() {
    static Vec2Desc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<Vec3>() {
    static Vec3Desc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<Quat>() {
    static QuatDesc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<Color>() {
    static ColorDesc d;
    return d;
}
template <>
const TypeDesc& BuiltinDesc<TemplateRef>() {
    static TemplateDesc d;
    return d;
}

// ---- enums -----------------------------------------------------------------------------------

EnumDesc::EnumDesc(const char* names, int (*get)(const void*), void (*set)(void*, int))
    : TypeDesc(Kind::Enum, std::string(names, std::strchr(names, '|'))), get_(get), set_(set) {
    // The text must contain a '|'. For "Teams|Team1, Team2" the part before it became the type
    // name, and the rest is split here.
    std::string list = std::strchr(names, '|') + 1;
    std::string cur;
    // The added comma makes the loop store the last name too. Empty entries are skipped, so a
    // trailing comma in the enum list adds no name.
    for (char ch : list + ",") {
        if (ch == ',') {
            if (!cur.empty()) names_.push_back(cur);
            cur.clear();
        } else if (ch != ' ') {
            cur += ch;
        }
    }
}

std::string EnumDesc::Format(const void* v) const {
    int i = get_(v);
    // A name's position in the list is taken as the enumerator's value, which holds only for enums
    // numbered 0, 1, 2 and so on. A value outside the list prints as its number.
    return i >= 0 && static_cast<std::size_t>(i) < names_.size() ? names_[i] : std::to_string(i);
}

bool EnumDesc::Parse(void* v, std::string_view t, std::string* err) const {
    // Names must match exactly, including case. Numbers are not accepted, so what Format prints
    // for an unlisted value cannot be read back.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == t) {
            set_(v, static_cast<int>(i));
            return true;
        }
    *err = "'" + std::string(t) + "' is not a " + name;
    return false;
}

void EnumDesc::Load(void* v, const Json& j, LoadContext& ctx) const {
    if (!j.is_string()) ctx.Fail("expected a " + name + " name");
    std::string err;
    if (!Parse(v, j.get<std::string>(), &err)) {
        // The accepted names are gathered only after a failure, to list them in the message.
        std::string all;
        for (auto& n : names_) all += (all.empty() ? "" : ", ") + n;
        ctx.Fail(err + " (one of " + all + ")");
    }
}

void EnumDesc::Copy(void* dst, const void* src, const CloneContext&) const {
    // Goes through int because only the get_ and set_ functions know the real enum type and its
    // size.
    set_(dst, get_(src));
}

// ---- references ------------------------------------------------------------------------------

RefDesc::RefDesc(std::string n, const ComponentInfo* (*info)(), bool (*accepts)(Object&))
    : TypeDesc(Kind::Ref, std::move(n)), info_(info), accepts_(accepts) {}

Object* RefDesc::Target(const void* v) const {
    return static_cast<const RefBase*>(v)->object();
}

std::string RefDesc::Format(const void* v) const {
    Object* o = Target(v);
    if (!o) return "none";
    if (auto* e = dynamic_cast<Entity*>(o)) return e->name;
    // A component reference prints the name of its entity, not which component it is. Parse reads
    // that name back as the first component that fits, which may be another one if the entity has
    // several.
    if (auto* c = dynamic_cast<Component*>(o)) return c->entity().name;
    return "?";
}

bool RefDesc::Parse(void* v, std::string_view t, std::string* err) const {
    auto* ref = static_cast<RefBase*>(v);
    // This word is tested before any lookup, so an entity that is itself named "none" cannot be
    // chosen by text.
    if (t == "none") {
        ref->reset(nullptr);
        return true;
    }
    Entity* e = Registry::FindEntity(std::string(t));
    if (!e) {
        *err = "no entity named '" + std::string(t) + "'";
        return false;
    }
    if (wantsEntity()) {
        ref->reset(e);
        return true;
    }
    // The first component in the entity's order that the reference type accepts wins; derived
    // types fit too, as accepts uses dynamic_cast. If none fits, the reference keeps its old
    // target.
    for (auto& c : e->components())
        if (accepts(*c)) {
            ref->reset(c.get());
            return true;
        }
    *err = "entity '" + std::string(t) + "' has no fitting component";
    return false;
}

void RefDesc::Load(void* v, const Json& j, LoadContext& ctx) const {
    auto* ref = static_cast<RefBase*>(v);
    // Cleared first, so that no earlier target remains while the path is still unresolved.
    ref->reset(nullptr);
    if (j.is_null()) return;
    if (!j.is_string()) ctx.Fail("expected a reference path (or null)");
    // The context receives the address of the reference itself, so the object holding it must not
    // move before the path is resolved.
    ctx.AddReference(ref, this, j.get<std::string>());
}

void RefDesc::Copy(void* dst, const void* src, const CloneContext& ctx) const {
    // Plain assignment would leave a clone pointing at the original's objects whenever the target
    // lies inside the copied tree; Map supplies the matching object.
    static_cast<RefBase*>(dst)->reset(ctx.Map(static_cast<const RefBase*>(src)->object()));
}

// ---- lists and records ----------------------------------------------------------------------

SequenceDesc::SequenceDesc(std::string n, const TypeDesc& elem, std::size_t (*count)(const void*),
                           void* (*at)(void*, std::size_t), void (*resize)(void*, std::size_t),
                           std::size_t fixedSize)
    : TypeDesc(Kind::Sequence, std::move(n)),
      elem_(elem),
      count_(count),
      at_(at),
      resize_(resize),
      fixedSize_(fixedSize) {}

std::string SequenceDesc::Format(const void* v) const {
    std::string out = "[";
    std::size_t n = count_(v);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        // Elements use their own text form, so a list of two Vec2 values reads "[1 2, 3 4]". The
        // const_cast is there because at_ takes a mutable pointer; nothing is written through it.
        out += elem_.Format(at_(const_cast<void*>(v), i));
    }
    return out + "]";
}

void SequenceDesc::Load(void* v, const Json& j, LoadContext& ctx) const {
    if (!j.is_array()) ctx.Fail("expected a list");
    // The list gets its full size before any element loads. Growing it step by step could move
    // elements whose references have already been handed to the context by address. A fixed array
    // has no resize_ and must match in length exactly.
    if (resize_)
        resize_(v, j.size());
    else if (j.size() != fixedSize_)
        ctx.Fail("expected a list of " + std::to_string(fixedSize_) + " entries");
    for (std::size_t i = 0; i < j.size(); ++i) {
        LoadContext::PathScope scope(ctx, std::to_string(i));
        elem_.Load(at_(v, i), j[i], ctx);
    }
}

void SequenceDesc::Copy(void* dst, const void* src, const CloneContext& ctx) const {
    std::size_t n = count_(src);
    if (resize_) resize_(dst, n);
    // The second bound keeps writes inside dst, whose length can be changed only when resize_ is
    // set.
    for (std::size_t i = 0; i < n && i < count_(dst); ++i)
        elem_.Copy(at_(dst, i), at_(const_cast<void*>(src), i), ctx);
}

RecordDesc::RecordDesc(std::string n, const RecordInfo* (*info)())
    : TypeDesc(Kind::Record, std::move(n)), info_(info) {}

// Prints base fields first, run-time fields included, in the form "{a: 1, b: 2}".
std::string RecordDesc::Format(const void* v) const {
    std::string out = "{";
    bool first = true;
    for (const FieldInfo* f : info_()->AllFields()) {
        out += (first ? "" : ", ") + f->name + ": " +
               f->type->Format(f->address(const_cast<void*>(v)));
        first = false;
    }
    return out + "}";
}

void RecordDesc::Load(void* v, const Json& j, LoadContext& ctx) const {
    if (!j.is_object()) ctx.Fail("expected an object");
    const RecordInfo* info = info_();
    // Walks the keys in the content, not the fields of the record, so a field that is not
    // mentioned keeps the value it already has.
    for (auto it = j.begin(); it != j.end(); ++it) {
        LoadContext::PathScope scope(ctx, it.key());
        const FieldInfo* f = info->FindField(it.key());
        // f is dereferenced on the next line, so this relies on Fail not returning.
        if (!f) ctx.Fail("unknown field '" + it.key() + "' of " + info->name);
        LoadContentField(*f, v, it.value(), ctx, info->name);
    }
}

void RecordDesc::Copy(void* dst, const void* src, const CloneContext& ctx) const {
    // Copies run-time fields as well as tuning values, each through its own descriptor, so
    // references inside nested records are remapped too. No afterWrite is called.
    for (const FieldInfo* f : info_()->AllFields())
        f->type->Copy(f->address(dst), f->address(const_cast<void*>(src)), ctx);
}

}  // namespace engine
