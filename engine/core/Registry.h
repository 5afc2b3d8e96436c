#pragma once
// The type registry: every component type registers once, beside its class, with its fields
// (name -> member) and operations (name -> member function taking none or one int, float,
// string or bool). Content loading, button bindings, the automation driver and debugging all
// read it, so nothing else keeps a hand-written list of types.
//
//   class Mover : public engine::Component {
//       RAGTAG_COMPONENT(Mover)   // what follows it is private unless stated
//   public:
//       float speed = 3;
//       float travelled = 0;
//       void Stop();
//   };
//   // Mover.cpp
//   RAGTAG_REGISTER(Mover);
//   void Mover::Reflect(engine::ComponentBuilder<Mover>& r) {
//       r.field("speed", &Mover::speed)
//           .runtime("travelled", &Mover::travelled)
//           .op("Stop", &Mover::Stop);
//   }
//
// A field is either a tuning value, which content may set, or run-time state (`runtime`): what
// the game itself writes as it plays (timers, found references, targets, flags). Content that
// sets run-time state is refused; the automation driver and debugging read and write both.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

using Json = nlohmann::json;
class Entity;
class Template;
class LoadContext;
class CloneContext;
struct RecordInfo;
struct ComponentInfo;

// Describes one value type: how it loads from content, copies into a clone, prints and parses.
class TypeDesc {
public:
    enum class Kind {
        Int,
        Float,
        Bool,
        String,
        Enum,
        Vec2,
        Vec3,
        Quat,
        Color,
        Ref,
        Template,
        Sequence,
        Record,
        Other
    };
    TypeDesc(Kind k, std::string n) : kind(k), name(std::move(n)) {}
    virtual ~TypeDesc() = default;

    const Kind kind;
    const std::string name;

    // The value as the game shows it (floats in the general format, at most 7 digits).
    virtual std::string Format(const void* value) const = 0;
    // Writes the value from text; on failure returns false and sets *error.
    virtual bool Parse(void* value, std::string_view text, std::string* error) const;
    virtual void Load(void* value, const Json& json, LoadContext& ctx) const = 0;
    // Copies src into dst, remapping references that point into the copied tree.
    virtual void Copy(void* dst, const void* src, const CloneContext& ctx) const = 0;

    // Lists and arrays.
    virtual const TypeDesc* element() const { return nullptr; }
    virtual std::size_t Count(const void*) const { return 0; }
    virtual void* At(void* value, std::size_t i) const;
    // Records.
    virtual const RecordInfo* record() const { return nullptr; }
    // References: the object referred to, or null.
    virtual Object* Target(const void*) const { return nullptr; }
};

struct FieldInfo {
    std::string name;
    const TypeDesc* type = nullptr;
    // Address of the field inside an object (a Component* for components, the record itself
    // for plain records).
    std::function<void*(void*)> address;
    // Runs after a write through the registry: `enabled` delivers OnEnable/OnDisable, other
    // component fields call the component's OnValidate.
    void (*afterWrite)(void* object) = nullptr;
    // Run-time state: content may not set it (see the top of this file).
    bool runtime = false;
};

// Loads one field of `object` (a Component* for components, the record itself for records)
// from content, whose path names the field; run-time state is refused there. `owner` names
// the type in the message.
void LoadContentField(const FieldInfo& f, void* object, const Json& value, LoadContext& ctx,
                      const std::string& owner);

// A float as the game shows it: general format, at most 7 significant digits (650, 0.5, 1E+07).
std::string FormatFloat(float v);

enum class ArgKind { None, Int, Float, String, Bool };
const char* ArgKindName(ArgKind k);

struct OpArg {
    int i = 0;
    float f = 0;
    bool b = false;
    std::string s;
};

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const OpArg&)> call;
};

struct RecordInfo {
    std::string name;
    const RecordInfo* base = nullptr;
    std::vector<FieldInfo> fields;
    // Own fields first, then the base's.
    const FieldInfo* FindField(std::string_view fieldName) const;
    std::vector<const FieldInfo*> AllFields() const;  // base first
};

// Handed to a component type's content check: Fail stops the load with the file and the JSON
// path of the component (and of the field, when one is named).
class ContentCheck {
public:
    virtual ~ContentCheck() = default;
    [[noreturn]] virtual void Fail(const std::string& field, const std::string& reason) = 0;
};

struct ComponentInfo : RecordInfo {
    const std::type_info* type = nullptr;
    std::function<std::unique_ptr<Component>()> create;
    bool (*accepts)(const Component&) = nullptr;  // is the component of this type (or derived)?
    std::uint32_t hooks = 0;
    std::vector<OperationInfo> operations;
    // For single-instance types: the accessor game code uses, so tools reach the same object.
    std::function<Component*()> instance;
    // Checks a loaded component once its whole template is built and its references resolved
    // (so it may look at its entity, parents and children). Base types' checks run first.
    std::function<void(const Component&, ContentCheck&)> check;
    const OperationInfo* FindOperation(std::string_view opName) const;
    const ComponentInfo* baseComponent() const { return static_cast<const ComponentInfo*>(base); }
};

class Registry {
public:
    static const ComponentInfo* FindComponent(std::string_view name);
    static const ComponentInfo* Find(const std::type_info& t);
    static std::vector<const ComponentInfo*> Components();  // in name order
    static const ComponentInfo& ComponentBase();            // the fields every component has
    static void Add(ComponentInfo* info);

    // How a reference written as text finds its entity by name (inactive ones included). The
    // registry sits below the world, so the world hands this in; without it no name is found.
    using EntityLookup = Entity* (*)(const std::string& name);
    static void SetEntityLookup(EntityLookup lookup);
    static Entity* FindEntity(const std::string& name);
};

// ---- value types -------------------------------------------------------------------------

// A reference to a template asset in content (e.g. a unit), loaded by path.
struct TemplateRef {
    const Template* tpl = nullptr;
    std::string path;
    explicit operator bool() const { return tpl != nullptr; }
    bool operator==(const TemplateRef& o) const { return tpl == o.tpl; }
};

// Built-in value types, defined in the engine. Other engine modules add their own asset
// handles by declaring a specialisation of BuiltinDesc and defining it in their .cpp.
template <class X>
const TypeDesc& BuiltinDesc();
template <>
const TypeDesc& BuiltinDesc<int>();
template <>
const TypeDesc& BuiltinDesc<float>();
template <>
const TypeDesc& BuiltinDesc<bool>();
template <>
const TypeDesc& BuiltinDesc<std::string>();
template <>
const TypeDesc& BuiltinDesc<Vec2>();
template <>
const TypeDesc& BuiltinDesc<Vec3>();
template <>
const TypeDesc& BuiltinDesc<Quat>();
template <>
const TypeDesc& BuiltinDesc<Color>();
template <>
const TypeDesc& BuiltinDesc<TemplateRef>();

// Type-erased descriptors that the templates below fill in.
class EnumDesc : public TypeDesc {
public:
    // names is "Name|First, Second, ..." as the enum macros write it.
    EnumDesc(const char* names, int (*get)(const void*), void (*set)(void*, int));
    std::string Format(const void* value) const override;
    bool Parse(void* value, std::string_view text, std::string* error) const override;
    void Load(void* value, const Json& json, LoadContext& ctx) const override;
    void Copy(void* dst, const void* src, const CloneContext&) const override;
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    int (*get_)(const void*);
    void (*set_)(void*, int);
};

class RefDesc : public TypeDesc {
public:
    // info == null: a reference to an entity.
    RefDesc(std::string n, const ComponentInfo* (*info)(), bool (*accepts)(Object&));
    std::string Format(const void* value) const override;
    bool Parse(void* value, std::string_view text, std::string* error) const override;
    void Load(void* value, const Json& json, LoadContext& ctx) const override;
    void Copy(void* dst, const void* src, const CloneContext& ctx) const override;
    Object* Target(const void* value) const override;
    bool wantsEntity() const { return info_ == nullptr; }
    const ComponentInfo* targetInfo() const { return info_ ? info_() : nullptr; }
    bool accepts(Object& o) const { return accepts_(o); }

private:
    const ComponentInfo* (*info_)();
    bool (*accepts_)(Object&);
};

class SequenceDesc : public TypeDesc {
public:
    SequenceDesc(std::string n, const TypeDesc& elem, std::size_t (*count)(const void*),
                 void* (*at)(void*, std::size_t), void (*resize)(void*, std::size_t),
                 std::size_t fixedSize);
    std::string Format(const void* value) const override;
    void Load(void* value, const Json& json, LoadContext& ctx) const override;
    void Copy(void* dst, const void* src, const CloneContext& ctx) const override;
    const TypeDesc* element() const override { return &elem_; }
    std::size_t Count(const void* v) const override { return count_(v); }
    void* At(void* v, std::size_t i) const override { return at_(v, i); }

private:
    const TypeDesc& elem_;
    std::size_t (*count_)(const void*);
    void* (*at_)(void*, std::size_t);
    void (*resize_)(void*, std::size_t);  // null for fixed arrays
    std::size_t fixedSize_;
};

class RecordDesc : public TypeDesc {
public:
    RecordDesc(std::string n, const RecordInfo* (*info)());
    std::string Format(const void* value) const override;
    void Load(void* value, const Json& json, LoadContext& ctx) const override;
    void Copy(void* dst, const void* src, const CloneContext& ctx) const override;
    const RecordInfo* record() const override { return info_(); }

private:
    const RecordInfo* (*info_)();
};

template <class X>
const TypeDesc& TypeOf();

namespace detail {
template <class X>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {
    using Elem = E;
};
template <class X>
struct IsArray : std::false_type {};
template <class E, std::size_t N>
struct IsArray<std::array<E, N>> : std::true_type {
    using Elem = E;
    static constexpr std::size_t size = N;
};
template <class X>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};
}  // namespace detail

template <class X>
const RecordInfo* RecordInfoOf();
template <class T>
const ComponentInfo& InfoOf();

template <class X>
const TypeDesc& TypeOf() {
    if constexpr (std::is_enum_v<X>) {
        static EnumDesc d(
            RagtagEnumNames(static_cast<X*>(nullptr)),
            [](const void* v) { return static_cast<int>(*static_cast<const X*>(v)); },
            [](void* v, int i) { *static_cast<X*>(v) = static_cast<X>(i); });
        return d;
    } else if constexpr (detail::IsRef<X>::value) {
        using T = typename detail::IsRef<X>::Target;
        if constexpr (std::is_same_v<T, Entity>) {
            // T (not Entity) keeps the cast dependent: Entity is incomplete where this is
            // parsed, and clang checks non-dependent code at once.
            static RefDesc d("Entity", nullptr,
                             [](Object& o) { return dynamic_cast<T*>(&o) != nullptr; });
            return d;
        } else {
            static RefDesc d(
                "Ref", []() -> const ComponentInfo* { return Registry::Find(typeid(T)); },
                [](Object& o) { return dynamic_cast<T*>(&o) != nullptr; });
            return d;
        }
    } else if constexpr (detail::IsVector<X>::value) {
        using E = typename detail::IsVector<X>::Elem;
        static SequenceDesc d(
            "list", TypeOf<E>(), [](const void* v) { return static_cast<const X*>(v)->size(); },
            [](void* v, std::size_t i) -> void* { return &(*static_cast<X*>(v))[i]; },
            [](void* v, std::size_t n) { static_cast<X*>(v)->resize(n); }, 0);
        return d;
    } else if constexpr (detail::IsArray<X>::value) {
        using E = typename detail::IsArray<X>::Elem;
        static SequenceDesc d(
            "array", TypeOf<E>(), [](const void*) { return detail::IsArray<X>::size; },
            [](void* v, std::size_t i) -> void* { return &(*static_cast<X*>(v))[i]; }, nullptr,
            detail::IsArray<X>::size);
        return d;
    } else if constexpr (requires { &X::Reflect; } && !std::is_base_of_v<Component, X>) {
        static RecordDesc d(typeid(X).name(), &RecordInfoOf<X>);
        return d;
    } else {
        return BuiltinDesc<X>();
    }
}

// ---- builders -----------------------------------------------------------------------------

template <class T>
class RecordBuilder {
public:
    explicit RecordBuilder(RecordInfo& info) : info_(info) {}
    template <class M, class C>
    RecordBuilder& field(const char* name, M C::*member) {
        static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>);
        info_.fields.push_back(FieldInfo{
            name, &TypeOf<M>(),
            [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); }, nullptr});
        return *this;
    }

private:
    RecordInfo& info_;
};

template <class T>
class ComponentBuilder {
public:
    explicit ComponentBuilder(ComponentInfo& info) : info_(info) {}

    // Inherit the fields and operations of a registered base component.
    template <class B>
    ComponentBuilder& base() {
        static_assert(std::is_base_of_v<B, T>);
        info_.base = &InfoOf<B>();
        return *this;
    }
    template <class M, class C>
    ComponentBuilder& field(const char* name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        info_.fields.push_back(
            FieldInfo{name, &TypeOf<M>(),
                      [member](void* o) -> void* {
                          T* t = static_cast<T*>(static_cast<Component*>(o));
                          return &(t->*member);
                      },
                      [](void* o) { static_cast<Component*>(o)->OnValidate(); }});
        return *this;
    }
    // A field that only the game writes as it plays; content may not set it.
    template <class M, class C>
    ComponentBuilder& runtime(const char* name, M C::*member) {
        field(name, member);
        info_.fields.back().runtime = true;
        return *this;
    }
    template <class R, class C>
    ComponentBuilder& op(const char* name, R (C::*fn)()) {
        return add(name, ArgKind::None, [fn](Component& c, const OpArg&) { (self(c).*fn)(); });
    }
    template <class R, class C>
    ComponentBuilder& op(const char* name, R (C::*fn)(int)) {
        return add(name, ArgKind::Int, [fn](Component& c, const OpArg& a) { (self(c).*fn)(a.i); });
    }
    template <class R, class C>
    ComponentBuilder& op(const char* name, R (C::*fn)(float)) {
        return add(name, ArgKind::Float,
                   [fn](Component& c, const OpArg& a) { (self(c).*fn)(a.f); });
    }
    template <class R, class C>
    ComponentBuilder& op(const char* name, R (C::*fn)(bool)) {
        return add(name, ArgKind::Bool, [fn](Component& c, const OpArg& a) { (self(c).*fn)(a.b); });
    }
    template <class R, class C>
    ComponentBuilder& op(const char* name, R (C::*fn)(std::string)) {
        return add(name, ArgKind::String,
                   [fn](Component& c, const OpArg& a) { (self(c).*fn)(a.s); });
    }
    template <class R, class C>
    ComponentBuilder& op(const char* name, R (C::*fn)(const std::string&)) {
        return add(name, ArgKind::String,
                   [fn](Component& c, const OpArg& a) { (self(c).*fn)(a.s); });
    }
    // The single-instance accessor (so tools reach the object game code reaches).
    ComponentBuilder& instance(std::function<T*()> get) {
        info_.instance = [get]() -> Component* { return get(); };
        return *this;
    }
    // A check of loaded content beyond what the field types check, e.g.
    //   r.check([](const Rigidbody& b, ContentCheck& c) { if (b.mass <= 0) c.Fail("mass", "must be
    //   positive"); });
    ComponentBuilder& check(std::function<void(const T&, ContentCheck&)> fn) {
        info_.check = [fn](const Component& c, ContentCheck& ctx) {
            fn(static_cast<const T&>(c), ctx);
        };
        return *this;
    }

private:
    static T& self(Component& c) { return static_cast<T&>(c); }
    ComponentBuilder& add(const char* name, ArgKind k,
                          std::function<void(Component&, const OpArg&)> call) {
        info_.operations.push_back(OperationInfo{name, k, std::move(call)});
        return *this;
    }
    ComponentInfo& info_;
};

namespace detail {
ComponentInfo* NewComponentInfo(const char* name, const std::type_info& t);
}

template <class T>
const ComponentInfo& InfoOf() {
    static ComponentInfo* info = [] {
        ComponentInfo* ci = detail::NewComponentInfo(T::kRegisteredName, typeid(T));
        ci->base = &Registry::ComponentBase();
        if constexpr (!std::is_abstract_v<T>)
            ci->create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        ci->accepts = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        ci->hooks = HookMaskOf<T>();
        ComponentBuilder<T> b(*ci);
        T::Reflect(b);
        Registry::Add(ci);
        return ci;
    }();
    return *info;
}

template <class X>
const RecordInfo* RecordInfoOf() {
    static RecordInfo* info = [] {
        auto* ri = new RecordInfo();
        ri->name = X::kRegisteredName;
        RecordBuilder<X> b(*ri);
        X::Reflect(b);
        return ri;
    }();
    return info;
}

}  // namespace engine

// Inside a component class: declares its registration hook. What follows it is private
// unless an access label says otherwise.
#define RAGTAG_COMPONENT(T)                                \
public:                                                    \
    static constexpr const char* kRegisteredName = #T;     \
    static void Reflect(::engine::ComponentBuilder<T>& r); \
                                                           \
private:

// Inside a plain struct that components hold as a field (a record).
#define RAGTAG_RECORD(T)                               \
public:                                                \
    static constexpr const char* kRegisteredName = #T; \
    static void Reflect(::engine::RecordBuilder<T>& r);

// In the component's .cpp, with its own semicolon: registers it by name at start-up.
#define RAGTAG_REGISTER(T)                                                         \
    [[maybe_unused]] static const ::engine::ComponentInfo& ragtag_registered_##T = \
        ::engine::InfoOf<T>()

// After an enum with values 0, 1, 2, ... in order: RAGTAG_ENUM(Teams, Team1, Team2)
#define RAGTAG_ENUM(E, ...)                  \
    inline const char* RagtagEnumNames(E*) { \
        return #E "|" #__VA_ARGS__;          \
    }
// The same for an enum declared inside a class, written inside the class after the enum.
#define RAGTAG_NESTED_ENUM(E, ...)                  \
    friend inline const char* RagtagEnumNames(E*) { \
        return #E "|" #__VA_ARGS__;                 \
    }
