/*
 * Renders the interface effects, chimes, jingles and looping music as sample buffers by additive
 * synthesis. One family of helpers returns a whole note as a mono vector, which the tune-like
 * recipes mix into a Buffer at a start time with AddMono; the other effects compute their samples
 * directly, frame by frame. Each recipe ends by setting its peak with Normalize, so levels inside
 * a recipe matter only relative to each other. Oscillators, filters and noise live inside one
 * call, so recipes can run in any order. Recipes() joins this table to the battle one, and callers
 * reach the sounds through it.
 */
#include "tools/Sounds.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace soundgen {

namespace {

double Seconds(std::int64_t frame) {
    return static_cast<double>(frame) / kRate;
}

// A plucked note: harmonics that fade faster the higher they are, like a soft string.
std::vector<float> Pluck(double hz, double length, double decay, double brightness) {
    std::vector<float> out(static_cast<std::size_t>(length * kRate));
    for (int k = 1; k <= 8; ++k) {
        const double f = hz * k;
        // Harmonics only rise with k, so the first one above the limit ends the loop. At 2000 Hz,
        // k = 6 lands on 12000 and is kept, and k = 7 stops it.
        if (f > 12000) break;
        const double amp = std::pow(brightness, k - 1) / k;
        // Higher harmonics get a shorter decay: with decay 0.3, k = 1 keeps 0.3 and k = 8 gets 0.3
        // / 4.15, about 0.07.
        const double d = decay / (1 + 0.45 * (k - 1));
        for (std::size_t i = 0; i < out.size(); ++i) {
            double t = Seconds(static_cast<std::int64_t>(i));
            out[i] += static_cast<float>(amp * std::sin(kTwoPi * f * t) *
                                         Envelope(t, 0.004, d, length, 0.05));
        }
    }
    return out;
}

// A bell or chime: inharmonic partials, each with its own decay.
std::vector<float> Bell(double hz, double length) {
    // The three tables are read in parallel by partial, so they must keep the same length as the
    // loop count.
    const double ratio[] = {1.0, 2.0, 2.76, 4.07, 5.40};
    const double amp[] = {1.0, 0.45, 0.35, 0.15, 0.1};
    const double decay[] = {0.5, 0.3, 0.2, 0.12, 0.08};
    std::vector<float> out(static_cast<std::size_t>(length * kRate));
    for (int p = 0; p < 5; ++p) {
        const double f = hz * ratio[p];
        if (f > 15000) continue;
        for (std::size_t i = 0; i < out.size(); ++i) {
            double t = Seconds(static_cast<std::int64_t>(i));
            out[i] += static_cast<float>(amp[p] * std::sin(kTwoPi * f * t) *
                                         Envelope(t, 0.002, decay[p], length, 0.08));
        }
    }
    return out;
}

// A sustained pad voice: a soft, saw-like spectrum with slow attack and release.
std::vector<float> Pad(double hz, double length, double attack, double release, double phase0) {
    static const double amp[] = {1.0, 0.42, 0.22, 0.12, 0.07, 0.04};
    std::vector<float> out(static_cast<std::size_t>(length * kRate));
    OnePoleLowPass lp(1400);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = Seconds(static_cast<std::int64_t>(i));
        // A raised-cosine attack: 0 at t = 0, 0.5 halfway and 1 at the end, with no corner at
        // either side. The comparison also keeps an attack of 0 from dividing by zero. Envelope is
        // then given no attack of its own and handles the release.
        double e = t < attack ? 0.5 - 0.5 * std::cos(3.141592653589793 * t / attack) : 1.0;
        e *= Envelope(t, 0, 0, length, release);
        // phase0 shifts the starting point of the wave, so that layered copies of a note need not
        // start in step. The 6 must match the size of amp.
        out[i] = lp.Process(static_cast<float>(Harmonics(phase0 + kTwoPi * hz * t, amp, 6) * e));
    }
    return out;
}

// A sine with its octave at a quarter of the level.
std::vector<float> Bass(double hz, double length) {
    std::vector<float> out(static_cast<std::size_t>(length * kRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = Seconds(static_cast<std::int64_t>(i));
        double s = std::sin(kTwoPi * hz * t) + 0.25 * std::sin(2 * kTwoPi * hz * t);
        out[i] = static_cast<float>(s * Envelope(t, 0.012, 0.9, length, 0.2));
    }
    return out;
}

// Band-limited sawtooth (harmonics up to `limitHz`): the throat of the quack and the shout,
// which the formant filters then shape.
const std::array<double, 48> kSawAmps = [] {
    // Harmonic k of a sawtooth has amplitude 1/k; index 0 holds the fundamental.
    std::array<double, 48> a{};
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = 1.0 / static_cast<double>(k + 1);
    return a;
}();

// A sawtooth oscillator whose pitch may change on every sample. Phase is accumulated rather than
// computed from time, so a new f0 bends the wave without a jump. Step advances by one frame, so
// call it exactly once per output sample.
struct Voice {
    double phase = 0;
    double Step(double f0, double limitHz) {
        phase += kTwoPi * f0 / kRate;
        if (phase > kTwoPi) phase -= kTwoPi;
        // Keeps as many harmonics as fit below limitHz: 9000 / 480 gives 18. The upper clamp stops
        // Harmonics from reading past kSawAmps, and the lower one keeps the fundamental even when
        // f0 exceeds the limit.
        int n = std::clamp(static_cast<int>(limitHz / f0), 1, static_cast<int>(kSawAmps.size()));
        return Harmonics(phase, kSawAmps.data(), n);
    }
};

// Two short sine tones with an even shorter burst of filtered noise at the front.
Buffer Click() {
    Buffer b(1, 0.05);
    Noise noise(11);
    OnePoleLowPass lp(6000);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        double t = Seconds(f);
        double tone = 0.7 * std::sin(kTwoPi * 2100 * t) + 0.25 * std::sin(kTwoPi * 3150 * t);
        double tick = lp.Process(noise.Next());
        b.samples[f] = static_cast<float>(tone * Envelope(t, 0.0008, 0.007, 0.05, 0.01) +
                                          0.6 * tick * Envelope(t, 0.0003, 0.002, 0.05, 0.01));
    }
    // Fading comes before Normalize, so the peak is measured on the samples that are kept.
    FadeEnds(b, 0.0005, 0.008);
    Normalize(b, -6);
    return b;
}

// A rising "bloop" with a small sparkle after it.
Buffer Spawn() {
    const double length = 0.38;
    Buffer b(1, length);
    static const double amp[] = {1.0, 0.25, 0.08};
    double phase = 0;
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        double t = Seconds(f);
        // Climbs 1.6 octaves in 0.22 s and then holds: 330 Hz at the start, about 575 at 0.11 s
        // and 1000 from 0.22 s on.
        double hz = 330 * std::pow(2.0, 1.6 * std::min(t / 0.22, 1.0));
        phase += kTwoPi * hz / kRate;
        double s = Harmonics(phase, amp, 3) * Envelope(t, 0.004, 0.11, length, 0.06);
        // The sparkle runs on its own clock, t - 0.09, so its sine starts at zero; its length is
        // cut by the same 0.09 to end with the buffer.
        if (t > 0.09)
            s += 0.35 * std::sin(kTwoPi * 1975 * (t - 0.09)) *
                 Envelope(t - 0.09, 0.002, 0.06, length - 0.09, 0.05);
        b.samples[f] = static_cast<float>(s);
    }
    FadeEnds(b, 0.001, 0.02);
    Normalize(b, -4);
    return b;
}

// A thump: a falling low sine under a short noise burst.
Buffer Fist() {
    const double length = 0.3;
    Buffer b(1, length);
    Noise noise(23);
    OnePoleLowPass lp(1800);
    double phase = 0;
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        double t = Seconds(f);
        // Falls from 155 Hz towards 45, and is near 85 after 0.035 s.
        phase += kTwoPi * (45 + 110 * std::exp(-t / 0.035)) / kRate;
        double body = std::sin(phase) * Envelope(t, 0.002, 0.075, length, 0.08);
        double hit = lp.Process(noise.Next()) * Envelope(t, 0.001, 0.018, length, 0.05);
        b.samples[f] = static_cast<float>(0.9 * body + 0.7 * hit);
    }
    FadeEnds(b, 0.001, 0.02);
    Normalize(b, -3);
    return b;
}

// A nasal buzz through two formants, falling in pitch.
Buffer Duck() {
    const double length = 0.3;
    Buffer b(1, length);
    Voice v;
    BandPass f1(1000, 3.5), f2(2200, 5);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        double t = Seconds(f);
        // Slides from 480 to 350 Hz over 0.25 s and stays there.
        double f0 = 480 - 130 * std::min(t / 0.25, 1.0);
        float src = static_cast<float>(v.Step(f0, 9000));
        double s = f1.Process(src) + 0.6 * f2.Process(src) + 0.08 * src;
        double rough = 1 + 0.15 * std::sin(kTwoPi * 38 * t);
        b.samples[f] = static_cast<float>(s * rough * Envelope(t, 0.012, 0, 0.27, 0.09));
    }
    FadeEnds(b, 0.001, 0.02);
    Normalize(b, -4);
    return b;
}

// A shouted "ah": rising then falling pitch with vibrato, three vowel formants and breath.
Buffer Teriak() {
    const double length = 0.65;
    Buffer b(1, length);
    Voice v;
    Noise noise(37);
    BandPass f1(780, 5), f2(1200, 7), f3(2600, 9), breath(1800, 1.2);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        double t = Seconds(f);
        // Rises from 170 to 260 Hz in 0.12 s, holds until 0.4 s because max cuts off negative
        // values, then falls to 200 at 0.65 s. The pieces meet at 260, so the pitch does not jump.
        double f0 = t < 0.12 ? 170 + 90 * t / 0.12 : 260 - 60 * std::max(0.0, (t - 0.4) / 0.25);
        // Vibrato of up to 2.5 percent either way, growing over the first 0.2 s.
        f0 *= 1 + 0.025 * std::sin(kTwoPi * 5.5 * t) * std::min(t / 0.2, 1.0);
        float src = static_cast<float>(v.Step(f0, 7000));
        double s = f1.Process(src) + 0.7 * f2.Process(src) + 0.35 * f3.Process(src) +
                   0.05 * breath.Process(noise.Next());
        b.samples[f] = static_cast<float>(s * Envelope(t, 0.03, 0, length - 0.02, 0.2));
    }
    FadeEnds(b, 0.002, 0.03);
    Normalize(b, -3);
    return b;
}

// Two overlapping bells; the second ends at 0.99 s, just inside the buffer.
Buffer Diamond1() {
    Buffer b(1, 1.0);
    AddMono(b, Bell(NoteHz(88), 0.95), 0.0, 0, false);  // E6
    AddMono(b, Bell(NoteHz(95), 0.9), 0.09, 0, false);  // B6
    FadeEnds(b, 0.001, 0.05);
    Normalize(b, -4);
    return b;
}

// Four bells 0.06 s apart. The last ends at 1.18 s, so a longer bell or wider spacing needs a
// longer buffer.
Buffer Diamond2() {
    Buffer b(1, 1.25);
    const int notes[] = {84, 88, 91, 96};  // C6 E6 G6 C7
    for (int i = 0; i < 4; ++i) AddMono(b, Bell(NoteHz(notes[i]), 1.0), 0.06 * i, 0, false);
    FadeEnds(b, 0.001, 0.05);
    Normalize(b, -4);
    return b;
}

// Up the major triad, then the chord with a bass under it.
Buffer Win() {
    Buffer b(1, 1.6);
    const int run[] = {72, 76, 79};  // C5 E5 G5
    for (int i = 0; i < 3; ++i)
        AddMono(b, Pluck(NoteHz(run[i]), 0.4, 0.18, 0.45), 0.11 * i, 0, false);
    // The chord enters at 0.36 s, while the run's last note still rings, and ends at 1.56 s of the
    // 1.6.
    for (int n : {72, 76, 79, 84}) AddMono(b, Pluck(NoteHz(n), 1.2, 0.55, 0.45), 0.36, 0, false);
    AddMono(b, Bass(NoteHz(48), 1.2), 0.36, 0, false);
    FadeEnds(b, 0.001, 0.15);
    Normalize(b, -3);
    return b;
}

// Four falling steps, the last one long and wavering; a filter opens with each note.
Buffer Lose() {
    Buffer b(1, 1.9);
    static const double amp[] = {1.0, 0.5, 0.33, 0.2, 0.12};
    const int notes[] = {67, 66, 65, 64};  // G4 F#4 F4 E4
    for (int i = 0; i < 4; ++i) {
        // Notes start 0.42 s apart and last 0.4, leaving a small gap; the last runs from 1.26 to
        // 1.88 s, inside the 1.9 s buffer.
        const double start = 0.42 * i, length = i == 3 ? 0.62 : 0.4;
        std::vector<float> note(static_cast<std::size_t>(length * kRate));
        OnePoleLowPass lp(400);
        double phase = 0;
        for (std::size_t k = 0; k < note.size(); ++k) {
            double t = Seconds(static_cast<std::int64_t>(k));
            // Only the last note wavers, five times a second, by up to 0.3 of a note step; the
            // depth grows from zero so that it starts in tune.
            double bend = i == 3 ? 0.3 * std::min(t / 0.3, 1.0) * std::sin(kTwoPi * 5 * t) : 0;
            phase += kTwoPi * NoteHz(notes[i] + bend) / kRate;
            double e = Envelope(t, 0.04, 0, length, 0.12);
            // The cutoff follows the note's own envelope, so it is set for each sample before the
            // filter runs.
            lp.SetCutoff(400 + 1800 * e);
            note[k] = lp.Process(static_cast<float>(Harmonics(phase, amp, 5) * e));
        }
        AddMono(b, note, start, 0, false);
    }
    FadeEnds(b, 0.001, 0.1);
    Normalize(b, -5);
    return b;
}

// 96 beats a minute, twelve bars of four: exactly 30 seconds. Every note is added with
// wrap-round, so the release of the last bar sounds under the first and the loop is seamless.
Buffer Bgm() {
    // A beat is 0.625 s and a bar 2.5 s.
    const double beat = 60.0 / 96, bar = 4 * beat;
    Buffer b(2, 12 * bar);
    struct Chord {
        int root, third, fifth, bass;
    };
    const Chord C{60, 64, 67, 36}, G{55, 59, 62, 43}, Am{57, 60, 64, 45}, F{53, 57, 60, 41};
    const Chord bars[12] = {C, G, Am, F, C, G, F, G, Am, F, C, G};
    const int pattern[8] = {0, 2, 1, 3, 2, 1, 2, 3};
    for (int i = 0; i < 12; ++i) {
        const Chord& c = bars[i];
        const double t0 = i * bar;
        // Each pad lasts 0.9 s beyond its bar, the length of its release, and so fades out under
        // the next chord's 0.6 s attack.
        for (int n : {c.root, c.third, c.fifth}) {
            // Two slightly detuned copies, one each side, for width.
            AddMono(b, Pad(NoteHz(n - 0.07), bar + 0.9, 0.6, 0.9, 0.3 * n), t0, -0.55, true);
            AddMono(b, Pad(NoteHz(n + 0.07), bar + 0.9, 0.6, 0.9, 0.7 * n), t0, 0.55, true);
        }
        // The chord an octave up, plus the root two octaves up, indexed by pattern. For C this
        // plays 72, 79, 76, 84, 79, 76, 79, 84.
        const int tones[4] = {c.root + 12, c.third + 12, c.fifth + 12, c.root + 24};
        for (int e = 0; e < 8; ++e) {
            double gain = e % 2 == 0 ? 1.0 : 0.75;
            std::vector<float> p = Pluck(NoteHz(tones[pattern[e]]), 0.7, 0.3, 0.5);
            for (float& s : p) s *= static_cast<float>(gain * 2.0);
            AddMono(b, p, t0 + e * beat / 2, e % 2 == 0 ? -0.3 : 0.3, true);
        }
        // Bass on the first and third beats, 1.25 s apart; at 1.3 s long, each note slightly
        // overlaps the next.
        for (int h = 0; h < 2; ++h) {
            std::vector<float> low = Bass(NoteHz(c.bass), 1.3);
            for (float& s : low) s *= 1.6f;
            AddMono(b, low, t0 + h * 2 * beat, 0, true);
        }
    }
    // Under the effects: a blow heard from the battle camera should stand out of it.
    Normalize(b, -9);
    // FadeEnds is left out here, unlike in the other recipes: faded ends would make a dip at each
    // turn of the loop.
    return b;
}

}  // namespace

// The list is built on the first call and kept, so the reference stays valid. Names must be unique
// across both tables: the generator uses them as file names and counts matches against the names
// it was given.
const std::vector<Recipe>& Recipes() {
    static const std::vector<Recipe> recipes = [] {
        std::vector<Recipe> all = {
            {"click", &Click},   {"spawn", &Spawn},       {"fist", &Fist},         {"duck", &Duck},
            {"teriak", &Teriak}, {"diamond1", &Diamond1}, {"diamond2", &Diamond2}, {"win", &Win},
            {"lose", &Lose},     {"bgm", &Bgm},
        };
        // Fetched through a function holding a local static, so the battle table is ready
        // whichever source file is initialised first.
        const std::vector<Recipe>& battle = BattleRecipes();
        all.insert(all.end(), battle.begin(), battle.end());
        return all;
    }();
    return recipes;
}

}  // namespace soundgen
