#pragma once
// Base of every scene object (entities and components) and the weak handle Ref<T>.
#include <cstddef>
#include <memory>

namespace engine {

class Object;

// Shared between an object and every Ref to it; cleared when the object is destroyed, so a
// Ref reads as none from then on without the object having to know its Refs.
struct LifeToken {
    Object* object = nullptr;
};

class Object {
public:
    Object() : life_(std::make_shared<LifeToken>(LifeToken{this})) {}
    virtual ~Object() { life_->object = nullptr; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::shared_ptr<LifeToken>& lifeToken() const { return life_; }

private:
    std::shared_ptr<LifeToken> life_;
};

// Type-erased part of Ref, used by the registry to read and remap references.
class RefBase {
public:
    Object* object() const { return token_ ? token_->object : nullptr; }
    void reset(Object* o) { token_ = o ? o->lifeToken() : nullptr; }
    explicit operator bool() const { return object() != nullptr; }

protected:
    std::shared_ptr<LifeToken> token_;
};

// A weak handle to an entity or component. Components keep these, never raw pointers, across
// frames: once the target is destroyed the handle reads as none.
template <class T>
class Ref : public RefBase {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { reset(p); }
    T* get() const { return static_cast<T*>(object()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
};

}  // namespace engine
