/*
 * Looks up a component's field or operation by name, then reads or writes the field as text or
 * runs the operation. A component without type information is treated like one that lacks the
 * name.
 */
#include "tests/support/Fields.h"

namespace support {

std::string Show(const engine::Component& c, const char* field) {
    const engine::FieldInfo* f = c.info() ? c.info()->FindField(field) : nullptr;
    if (!f) return std::string("<no field ") + field + ">";
    return f->type->Format(f->address(const_cast<engine::Component*>(&c)));
}

float Number(const engine::Component& c, const char* field) {
    const engine::FieldInfo* f = c.info() ? c.info()->FindField(field) : nullptr;
    if (!f) {
        ADD_FAILURE() << "no field " << field;
        return 0;
    }
    // std::stof throws when the text does not begin with a number, so the field must be a numeric
    // one.
    return std::stof(f->type->Format(f->address(const_cast<engine::Component*>(&c))));
}

void Set(engine::Component& c, const char* field, const std::string& text) {
    const engine::FieldInfo* f = c.info() ? c.info()->FindField(field) : nullptr;
    // A failed ASSERT_TRUE returns from this function alone, so the calling test runs on.
    ASSERT_TRUE(f) << "no field " << field;
    std::string error;
    ASSERT_TRUE(f->type->Parse(f->address(&c), text, &error)) << field << ": " << error;
}

void Call(engine::Component& c, const char* operation) {
    const engine::OperationInfo* op = c.info() ? c.info()->FindOperation(operation) : nullptr;
    ASSERT_TRUE(op) << "no operation " << operation;
    op->call(c, {});
}

}  // namespace support
