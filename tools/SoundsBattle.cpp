// The sounds of the fight: a hit sound per kind of weapon, the thrown spear, blasts and the
// abilities, the pets, a body hitting the ground and a dying cry. Each is short and made of a
// few filtered noises and tones, so that the page can render them all at start-up quickly.
#include <algorithm>
#include <cmath>

#include "tools/Sounds.h"

namespace soundgen {

namespace {

double Seconds(std::int64_t frame) {
    return static_cast<double>(frame) / kRate;
}

// A sine whose pitch glides exponentially from `from` to `to` Hz with time constant `glide`.
class Glide {
public:
    Glide(double from, double to, double glide) : from_(from), to_(to), glide_(glide) {}
    double Next(double t) {
        phase_ += kTwoPi * (to_ + (from_ - to_) * std::exp(-t / glide_)) / kRate;
        return std::sin(phase_);
    }

private:
    double from_, to_, glide_, phase_ = 0;
};

// A band-limited sawtooth for voices; the formant filters shape it.
class Throat {
public:
    double Next(double f0, double limitHz) {
        static const double amps[] = {1.0,     1 / 2.0,  1 / 3.0,  1 / 4.0,  1 / 5.0,  1 / 6.0,
                                      1 / 7.0, 1 / 8.0,  1 / 9.0,  1 / 10.0, 1 / 11.0, 1 / 12.0,
                                      1 / 13., 1 / 14.0, 1 / 15.0, 1 / 16.0, 1 / 17.0, 1 / 18.0,
                                      1 / 19., 1 / 20.0, 1 / 21.0, 1 / 22.0, 1 / 23.0, 1 / 24.0};
        phase_ += kTwoPi * f0 / kRate;
        if (phase_ > kTwoPi) phase_ -= kTwoPi;
        const int n = std::clamp(static_cast<int>(limitHz / f0), 1, 24);
        return Harmonics(phase_, amps, n);
    }

private:
    double phase_ = 0;
};

// Removes any offset (a low thump leans to one side), then fades the ends and sets the peak.
void Finish(Buffer& b, double peakDb) {
    // One-pole high-pass at about 20 Hz.
    const double r = std::exp(-kTwoPi * 20.0 / kRate);
    double x1 = 0, y1 = 0;
    for (float& s : b.samples) {
        const double y = s - x1 + r * y1;
        x1 = s;
        y1 = y;
        s = static_cast<float>(y);
    }
    FadeEnds(b, 0.001, 0.02);
    Normalize(b, peakDb);
}

// A club on a body: a dull wooden knock over a short low thump.
Buffer Club() {
    const double length = 0.32;
    Buffer b(1, length);
    Noise noise(101);
    BandPass knock(850, 2.5);
    Glide body(170, 70, 0.04);
    OnePoleLowPass lp(2500);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double thump = body.Next(t) * Envelope(t, 0.002, 0.07, length, 0.08);
        const double wood = knock.Process(noise.Next()) * Envelope(t, 0.0005, 0.02, length, 0.05);
        const double ring = std::sin(kTwoPi * 420 * t) * Envelope(t, 0.001, 0.035, length, 0.05);
        b.samples[f] = lp.Process(static_cast<float>(0.9 * thump + 1.6 * wood + 0.3 * ring));
    }
    Finish(b, -3);
    return b;
}

// Steel on steel: inharmonic partials that ring on, over a short scrape.
Buffer Sword() {
    const double length = 0.75;
    Buffer b(1, length);
    Noise noise(103);
    BandPass scrape(2600, 3);
    const double hz[] = {930, 2130, 2950, 3810};
    const double amp[] = {1.0, 0.55, 0.3, 0.12};
    const double decay[] = {0.28, 0.16, 0.1, 0.06};
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        double s = 0;
        for (int p = 0; p < 4; ++p)
            s += amp[p] * std::sin(kTwoPi * hz[p] * t * (1 + 0.002 * std::sin(kTwoPi * 6 * t))) *
                 Envelope(t, 0.001, decay[p], length, 0.1);
        s += 0.5 * scrape.Process(noise.Next()) * Envelope(t, 0.0005, 0.015, length, 0.05);
        b.samples[f] = static_cast<float>(s);
    }
    Finish(b, -3);
    return b;
}

// A maul: a deep, long boom with a crunch on top.
Buffer Maul() {
    const double length = 0.85;
    Buffer b(1, length);
    Noise noise(107);
    OnePoleLowPass crunch(700);
    Glide boom(110, 38, 0.09);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double low = boom.Next(t) * Envelope(t, 0.003, 0.22, length, 0.2);
        const double hit = crunch.Process(noise.Next()) * Envelope(t, 0.001, 0.05, length, 0.1);
        b.samples[f] = static_cast<float>(low + 1.8 * hit);
    }
    Finish(b, -2);
    return b;
}

// A ruler's slap: a sharp crack, then the ruler's own wobbling twang.
Buffer Ruler() {
    const double length = 0.4;
    Buffer b(1, length);
    Noise noise(109);
    BandPass crack(1700, 1.5);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double slap = crack.Process(noise.Next()) * Envelope(t, 0.0003, 0.01, length, 0.05);
        const double wobble = 1 + 0.5 * std::sin(kTwoPi * 19 * t);
        const double twang = (std::sin(kTwoPi * 210 * t) + 0.3 * std::sin(kTwoPi * 420 * t)) *
                             wobble * Envelope(t, 0.004, 0.1, length, 0.08);
        b.samples[f] = static_cast<float>(2.2 * slap + 0.35 * twang);
    }
    Finish(b, -2);
    return b;
}

// A parcel: the hollow thump of a cardboard box and a rustle of paper.
Buffer Parcel() {
    const double length = 0.26;
    Buffer b(1, length);
    Noise noise(113);
    BandPass box(320, 1.8), paper(2200, 1.2);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const float n = noise.Next();
        const double hollow = box.Process(n) * Envelope(t, 0.001, 0.045, length, 0.05);
        const double rustle = paper.Process(n) * Envelope(t, 0.002, 0.03, length, 0.05);
        const double tone = std::sin(kTwoPi * 140 * t) * Envelope(t, 0.002, 0.03, length, 0.05);
        b.samples[f] = static_cast<float>(2.5 * hollow + 0.5 * rustle + 0.5 * tone);
    }
    Finish(b, -2);
    return b;
}

// A mace on a shield or a helmet: a clunk with a short metal ring.
Buffer Mace() {
    const double length = 0.62;
    Buffer b(1, length);
    Noise noise(127);
    OnePoleLowPass lp(1500);
    Glide body(200, 95, 0.03);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double clunk = body.Next(t) * Envelope(t, 0.001, 0.06, length, 0.08);
        const double ring = (std::sin(kTwoPi * 610 * t) + 0.5 * std::sin(kTwoPi * 1470 * t)) *
                            Envelope(t, 0.001, 0.12, length, 0.1);
        const double hit = lp.Process(noise.Next()) * Envelope(t, 0.0005, 0.012, length, 0.05);
        b.samples[f] = static_cast<float>(clunk + 0.4 * ring + 1.2 * hit);
    }
    Finish(b, -3);
    return b;
}

// A spear leaving the hand: a whoosh that rises and falls.
Buffer SpearThrow() {
    const double length = 0.42;
    Buffer b(1, length);
    Noise noise(131);
    BandPass air(600, 2.5);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double x = t / length;
        air.Set(500 + 1100 * std::sin(3.14159 * x), 2.5);
        const double e = std::pow(std::sin(3.14159 * x), 2);
        b.samples[f] = static_cast<float>(air.Process(noise.Next()) * e);
    }
    Finish(b, -2);
    return b;
}

// A spear striking: a hard thunk and the shaft quivering after it.
Buffer SpearHit() {
    const double length = 0.5;
    Buffer b(1, length);
    Noise noise(137);
    BandPass thunk(500, 2);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double hit = thunk.Process(noise.Next()) * Envelope(t, 0.0005, 0.018, length, 0.05);
        const double quiver = std::sin(kTwoPi * 260 * t) * (0.6 + 0.4 * std::sin(kTwoPi * 23 * t)) *
                              Envelope(t, 0.002, 0.12, length, 0.1);
        b.samples[f] = static_cast<float>(2.4 * hit + 0.45 * quiver);
    }
    Finish(b, -2);
    return b;
}

// An explosion: a low boom under a roar whose brightness dies away.
Buffer Blast() {
    const double length = 1.5;
    Buffer b(1, length);
    Noise noise(139);
    OnePoleLowPass roar(2500), rumble(200);
    Glide boom(75, 32, 0.25);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        roar.SetCutoff(180 + 2600 * std::exp(-t / 0.12));
        const float n = noise.Next();
        const double r = roar.Process(n) * Envelope(t, 0.002, 0.3, length, 0.4);
        const double low =
            (boom.Next(t) + 2.5 * rumble.Process(n)) * Envelope(t, 0.004, 0.4, length, 0.4);
        b.samples[f] = static_cast<float>(1.6 * r + low);
    }
    Finish(b, -2);
    return b;
}

// Water bursting up: a rushing noise full of bubbles, swelling and then falling back.
Buffer Torrent() {
    const double length = 1.3;
    Buffer b(1, length);
    Noise noise(149), drops(151);
    BandPass rush(900, 0.8);
    BandPass bubble(1200, 12);
    double bubbleHz = 1200, bubbleAge = 1;
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        // Now and then a bubble: a short rising whistle at a pitch of its own.
        if (drops.Next() > 0.9993f) {
            bubbleHz = 700 + 900 * (0.5 + 0.5 * drops.Next());
            bubbleAge = 0;
        }
        bubbleAge += 1.0 / kRate;
        const double bp = std::sin(kTwoPi * bubbleHz * (1 + 3 * bubbleAge) * bubbleAge) *
                          std::exp(-bubbleAge / 0.02);
        const double swell = t < 0.12 ? t / 0.12 : std::exp(-(t - 0.12) / 0.45);
        const double s = rush.Process(noise.Next()) * swell + 0.25 * bp * swell;
        b.samples[f] = static_cast<float>(s * Envelope(t, 0, 0, length, 0.3));
    }
    Finish(b, -2);
    return b;
}

// A mushroom springing up: a quick rising bloop with a pop at its start.
Buffer MushroomPop() {
    const double length = 0.24;
    Buffer b(1, length);
    Noise noise(157);
    BandPass pop(1500, 2);
    double phase = 0;
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        phase += kTwoPi * (260 + 800 * std::min(t / 0.07, 1.0)) / kRate;
        const double bloop = std::sin(phase) * Envelope(t, 0.003, 0.06, length, 0.05);
        const double click = pop.Process(noise.Next()) * Envelope(t, 0.0003, 0.004, length, 0.05);
        b.samples[f] = static_cast<float>(bloop + 1.5 * click);
    }
    Finish(b, -4);
    return b;
}

// A cat: "mi-aow", the pitch up and down and the mouth opening and closing.
Buffer Cat() {
    const double length = 0.62;
    Buffer b(1, length);
    Throat throat;
    BandPass f1(500, 5), f2(1800, 8);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double x = t / length;
        const double f0 = 520 + 260 * std::sin(3.14159 * std::min(x * 1.3, 1.0));
        const double open = std::sin(3.14159 * x);
        f1.Set(450 + 550 * open, 5);
        f2.Set(1700 + 500 * open, 8);
        const float src = static_cast<float>(throat.Next(f0, 7000));
        const double s = f1.Process(src) + 0.5 * f2.Process(src);
        b.samples[f] = static_cast<float>(s * Envelope(t, 0.04, 0, length, 0.2));
    }
    Finish(b, -5);
    return b;
}

// A dog: two quick barks, rough and falling.
Buffer Dog() {
    const double length = 0.5;
    Buffer b(1, length);
    Throat throat;
    Noise noise(163);
    BandPass f1(650, 4), f2(1300, 5), breath(1000, 1);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double start = t < 0.24 ? 0.0 : 0.24;
        const double u = t - start;
        const double f0 = 330 - 140 * std::min(u / 0.14, 1.0);
        const float src = static_cast<float>(throat.Next(f0, 6000));
        const double rough = 1 + 0.3 * noise.Next();
        const double s =
            (f1.Process(src) + 0.6 * f2.Process(src)) * rough + 0.2 * breath.Process(noise.Next());
        b.samples[f] = static_cast<float>(s * Envelope(u, 0.008, 0.05, 0.2, 0.04));
    }
    Finish(b, -2);
    return b;
}

// A body meeting the ground: a soft heavy thud, and the limbs after it.
Buffer Fall() {
    const double length = 0.45;
    Buffer b(1, length);
    Noise noise(167);
    OnePoleLowPass dirt(450);
    Glide body(95, 45, 0.05);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const float n = dirt.Process(noise.Next());
        const double thud = (body.Next(t) + 1.5 * n) * Envelope(t, 0.004, 0.06, length, 0.08);
        const double limbs = 1.4 * n * Envelope(t - 0.1, 0.003, 0.03, length - 0.1, 0.05);
        b.samples[f] = static_cast<float>(thud + limbs);
    }
    Finish(b, -4);
    return b;
}

// A dying cry: a short falling "argh", breathy at its end.
Buffer Death() {
    const double length = 0.55;
    Buffer b(1, length);
    Throat throat;
    Noise noise(173);
    BandPass f1(720, 5), f2(1150, 7), f3(2500, 9), breath(1500, 1.2);
    for (std::int64_t f = 0; f < b.frames(); ++f) {
        const double t = Seconds(f);
        const double x = t / length;
        const double f0 = (240 - 110 * x) * (1 + 0.03 * std::sin(kTwoPi * 7 * t));
        f1.Set(720 - 250 * x, 5);  // "a" closing towards "o"
        f2.Set(1150 - 350 * x, 7);
        const float src = static_cast<float>(throat.Next(f0, 6000));
        const double s = f1.Process(src) + 0.6 * f2.Process(src) + 0.3 * f3.Process(src) +
                         (0.05 + 0.25 * x) * breath.Process(noise.Next());
        b.samples[f] = static_cast<float>(s * Envelope(t, 0.02, 0, length, 0.25));
    }
    Finish(b, -3);
    return b;
}

}  // namespace

const std::vector<Recipe>& BattleRecipes() {
    static const std::vector<Recipe> recipes = {
        {"club", &Club},
        {"sword", &Sword},
        {"maul", &Maul},
        {"ruler", &Ruler},
        {"parcel", &Parcel},
        {"mace", &Mace},
        {"spearthrow", &SpearThrow},
        {"spearhit", &SpearHit},
        {"blast", &Blast},
        {"torrent", &Torrent},
        {"mushroom", &MushroomPop},
        {"cat", &Cat},
        {"dog", &Dog},
        {"fall", &Fall},
        {"death", &Death},
    };
    return recipes;
}

}  // namespace soundgen
