#pragma once
// A component's registered fields and operations, private ones included, reached the way the
// automation driver and the other tools reach them: by name through the registry.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace support {

// The field's value as the tools show it; "<no field NAME>" when the type has none.
std::string Show(const engine::Component& c, const char* field);

// The field itself, to read or write as a value of type T (the caller names the field's
// real type). A missing field fails the test and hands back a scratch value.
template <class T>
T& Field(engine::Component& c, const char* field) {
    const engine::FieldInfo* f = c.info() ? c.info()->FindField(field) : nullptr;
    if (!f) {
        ADD_FAILURE() << "no field " << field;
        static T none{};
        none = T{};
        return none;
    }
    return *static_cast<T*>(f->address(&c));
}

// A numeric field read through its text, whatever its number type.
float Number(const engine::Component& c, const char* field);

// Writes the field from text as the driver's `set` does; a missing field or a value it
// refuses fails the test.
void Set(engine::Component& c, const char* field, const std::string& text);

// Runs an operation that takes no argument; a missing one fails the test.
void Call(engine::Component& c, const char* operation);

}  // namespace support
