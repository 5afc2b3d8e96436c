#pragma once
// RAGTAG_ASSERT(cond, msg): an invariant the code below it trusts (an index, a slot, a list that
// must not move under a loop). Where assertions are on (RAGTAG_ASSERTS: the debug, sanitizer
// and fuzzing builds) a broken one prints "file:line: assertion failed: cond: msg" and aborts,
// at the fault rather than at the memory it would go on to corrupt. Elsewhere (release) it
// compiles away: the condition is type-checked but never evaluated.
#if defined(RAGTAG_ASSERTS) && RAGTAG_ASSERTS
#define RAGTAG_ASSERT(cond, msg) \
    ((cond) ? static_cast<void>(0) : ::engine::AssertFailed(#cond, msg, __FILE__, __LINE__))
#else
#define RAGTAG_ASSERT(cond, msg) static_cast<void>(sizeof(!(cond)))
#endif

namespace engine {

// Whether this build checks RAGTAG_ASSERT.
constexpr bool kAssertsOn =
#if defined(RAGTAG_ASSERTS) && RAGTAG_ASSERTS
    true;
#else
    false;
#endif

[[noreturn]] void AssertFailed(const char* cond, const char* msg, const char* file, int line);

}  // namespace engine
