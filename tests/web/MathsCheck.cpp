// Prints one hash per C maths function over a few million arguments: the desktop and the browser
// builds must print the same lines (scripts/web-check), or their battles part ways. Each
// function is called through a pointer, as a library's compiled code calls it, so that neither
// compiler folds or rewrites the calls.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::uint64_t Fnv(std::uint64_t h, double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i) h = (h ^ ((u >> (8 * i)) & 0xffu)) * 1099511628211ull;
    return h;
}

// Where a function's arguments are drawn: anywhere in ±scale, within ±1 (the inverse sine and
// cosine), ±scale made positive (logarithms, roots, the base of a power), or the range where
// an exponential stays finite.
enum class Range { Any, Unit, Positive, Exponent };

struct Unary {
    const char* name;
    float (*f)(float);
    Range range;
};
struct Binary {
    const char* name;
    float (*f)(float, float);
    Range range;  // of the first argument; a power's exponent stays small
};
struct UnaryD {
    const char* name;
    double (*f)(double);
    Range range;
};
struct BinaryD {
    const char* name;
    double (*f)(double, double);
    Range range;
};

template <typename T>
T Place(T x, T scale, Range range, T exponentSpan) {
    switch (range) {
        case Range::Any:
            return x;
        case Range::Unit:
            return x / scale;
        case Range::Positive:
            return std::fabs(x);
        case Range::Exponent:
            return x / scale * exponentSpan;
    }
    return x;
}

}  // namespace

int main() {
    // Arguments over the ranges a battle sees (angles of a few turns, ratios, positions), with
    // the edges of the inverse functions' domains and some far ones for the range reductions.
    const float scales[] = {1.0f, 4.0f, 40.0f, 4000.0f};
    const Unary unary[] = {{"sinf", sinf, Range::Any},       {"cosf", cosf, Range::Any},
                           {"tanf", tanf, Range::Any},       {"asinf", asinf, Range::Unit},
                           {"acosf", acosf, Range::Unit},    {"atanf", atanf, Range::Any},
                           {"expf", expf, Range::Exponent},  {"logf", logf, Range::Positive},
                           {"sqrtf", sqrtf, Range::Positive}};
    const Binary binary[] = {{"atan2f", atan2f, Range::Any},
                             {"powf", powf, Range::Positive},
                             {"fmodf", fmodf, Range::Any}};
    const UnaryD unaryD[] = {{"sin", sin, Range::Any},      {"cos", cos, Range::Any},
                             {"tan", tan, Range::Any},      {"asin", asin, Range::Unit},
                             {"acos", acos, Range::Unit},   {"atan", atan, Range::Any},
                             {"exp", exp, Range::Exponent}, {"log", log, Range::Positive}};
    const BinaryD binaryD[] = {
        {"atan2", atan2, Range::Any}, {"pow", pow, Range::Positive}, {"fmod", fmod, Range::Any}};
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f * 2 - 1;  // [-1, 1)
    };
    constexpr int kCount = 200000;
    for (const Unary& u : unary) {
        std::uint64_t h = 14695981039346656037ull;
        for (float s : scales)
            for (int i = 0; i < kCount; ++i) {
                h = Fnv(h, u.f(Place(next() * s, s, u.range, 80.0f)));
            }
        std::printf("%-7s %016llx\n", u.name, static_cast<unsigned long long>(h));
    }
    for (const Binary& b : binary) {
        std::uint64_t h = 14695981039346656037ull;
        for (float s : scales)
            for (int i = 0; i < kCount; ++i) {
                const float x = Place(next() * s, s, b.range, 80.0f);
                const float y = b.range == Range::Positive ? next() * 8 : next() * s;
                h = Fnv(h, b.f(x, y));
            }
        std::printf("%-7s %016llx\n", b.name, static_cast<unsigned long long>(h));
    }
    // sincosf is what GCC makes of a sine and a cosine of one angle.
    {
        std::uint64_t h = 14695981039346656037ull;
        for (float s : scales)
            for (int i = 0; i < kCount; ++i) {
                const float x = next() * s;
                float sn = 0, cs = 0;
                sincosf(x, &sn, &cs);
                h = Fnv(Fnv(h, sn), cs);
            }
        std::printf("%-7s %016llx\n", "sincosf", static_cast<unsigned long long>(h));
    }
    for (const UnaryD& u : unaryD) {
        std::uint64_t h = 14695981039346656037ull;
        for (float s : scales)
            for (int i = 0; i < kCount; ++i) {
                const double x = static_cast<double>(next()) * s * 1.0000001;
                h = Fnv(h, u.f(Place<double>(x, s, u.range, 600)));
            }
        std::printf("%-7s %016llx\n", u.name, static_cast<unsigned long long>(h));
    }
    for (const BinaryD& b : binaryD) {
        std::uint64_t h = 14695981039346656037ull;
        for (float s : scales)
            for (int i = 0; i < kCount; ++i) {
                const double x = Place<double>(static_cast<double>(next()) * s, s, b.range, 600);
                const double y =
                    static_cast<double>(next()) * (b.range == Range::Positive ? 40 : s);
                h = Fnv(h, b.f(x, y));
            }
        std::printf("%-7s %016llx\n", b.name, static_cast<unsigned long long>(h));
    }
    return 0;
}
