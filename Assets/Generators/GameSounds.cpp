#include "Assets/Generators/GameSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GameSounds
{
namespace
{
enum class Wave
{
    Sine,
    Square,
    Triangle,
    Saw,
    Noise, // a new random level at every period: low rates rumble, high rates hiss
};

// One voice: a wave whose pitch slides exponentially from f0 to f1, under an attack and an
// exponential decay, faded out at its end so that no voice clicks.
struct Tone
{
    Wave wave;
    double f0, f1;    // Hz
    double start;     // seconds
    double length;    // seconds
    double gain;      // peak level
    double decay = 0; // per second, after the attack
    double attack = 0.004;
    double duty = 0.5;       // of the square wave
    double vibratoHz = 0;    // pitch wobble
    double vibratoDepth = 0; // in octaves
    double lowpass = 0;      // Hz of a one-pole smoothing; 0 for none
};

struct Random
{
    uint32_t state;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return (float)((double)(state >> 8) / 8388608.0 - 1.0);
    }
};

double Midi(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Mixes the tone into out; with wrap, samples past the end go to the start (a seamless loop).
void Render(std::vector<float>& out, const Tone& tone, uint32_t seed, bool wrap)
{
    Random random = {seed * 2654435761u + 12345u};
    const int64_t first = (int64_t)std::llround(tone.start * kRate);
    const int64_t count = (int64_t)std::llround(tone.length * kRate);
    const int64_t size = (int64_t)out.size();
    const double release = std::min(0.01, tone.length * 0.3);
    double phase = 0.0;
    double held = random.Next();
    double smooth = 0.0;
    const double alpha = tone.lowpass > 0 ? 1.0 - std::exp(-2.0 * M_PI * tone.lowpass / kRate) : 1.0;
    for (int64_t i = 0; i < count; ++i)
    {
        const double t = (double)i / kRate;
        double frequency = tone.f0 * std::pow(tone.f1 / tone.f0, t / tone.length);
        if (tone.vibratoDepth > 0)
            frequency *= std::pow(2.0, tone.vibratoDepth * std::sin(2.0 * M_PI * tone.vibratoHz * t));
        double wave = 0.0;
        switch (tone.wave)
        {
        case Wave::Sine:
            wave = std::sin(2.0 * M_PI * phase);
            break;
        case Wave::Square:
            wave = phase < tone.duty ? 1.0 : -1.0;
            break;
        case Wave::Triangle:
            wave = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
            break;
        case Wave::Saw:
            wave = 2.0 * phase - 1.0;
            break;
        case Wave::Noise:
            wave = held;
            break;
        }
        phase += frequency / kRate;
        if (phase >= 1.0)
        {
            phase -= std::floor(phase);
            held = random.Next();
        }
        smooth += alpha * (wave - smooth);
        double envelope = t < tone.attack ? t / tone.attack : std::exp(-tone.decay * (t - tone.attack));
        const double left = tone.length - t;
        if (left < release)
            envelope *= left / release;
        int64_t at = first + i;
        if (at >= size)
        {
            if (!wrap)
                break;
            at %= size;
        }
        out[(size_t)at] += (float)(smooth * envelope * tone.gain);
    }
}

void Normalise(std::vector<float>& samples, float peak)
{
    float loudest = 0.0f;
    for (float s : samples)
        loudest = std::max(loudest, std::fabs(s));
    if (loudest <= 0.0f)
        return;
    const float scale = peak / loudest;
    for (float& s : samples)
        s *= scale;
}

// Short helpers for the effect recipes.
Tone Blip(Wave wave, double f0, double f1, double start, double length, double gain, double decay = 8)
{
    Tone tone = {wave, f0, f1, start, length, gain};
    tone.decay = decay;
    return tone;
}

Tone Burst(double f0, double f1, double start, double length, double gain, double decay, double lowpass = 0)
{
    Tone tone = {Wave::Noise, f0, f1, start, length, gain};
    tone.decay = decay;
    tone.lowpass = lowpass;
    return tone;
}

// Notes one after the other, each `step` seconds.
void Arpeggio(std::vector<Tone>& tones, Wave wave, std::initializer_list<double> notes, double start,
              double step, double length, double gain, double decay)
{
    double at = start;
    for (double note : notes)
    {
        Tone tone = Blip(wave, Midi(note), Midi(note), at, length, gain, decay);
        tone.duty = 0.25;
        tones.push_back(tone);
        at += step;
    }
}

std::vector<Tone> EffectRecipe(int index)
{
    using W = Wave;
    std::vector<Tone> t;
    switch (index)
    {
    case 0: // wave cleared: a bright rising major arpeggio
        Arpeggio(t, W::Square, {72, 76, 79, 84}, 0.0, 0.08, 0.3, 0.5, 5);
        t.push_back(Blip(W::Triangle, Midi(84), Midi(84), 0.32, 0.3, 0.4, 6));
        break;
    case 1: // power-up dropped: sparkle up
        Arpeggio(t, W::Square, {79, 83, 86, 91, 95}, 0.0, 0.05, 0.15, 0.4, 12);
        t.push_back(Blip(W::Sine, 600, 2400, 0.0, 0.45, 0.3, 3));
        break;
    case 2: // a shot sent back: a quick zing
        t.push_back(Blip(W::Square, 500, 2200, 0.0, 0.14, 0.5, 10));
        break;
    case 3: // small enemy killed: a short crunch
        t.push_back(Burst(4000, 800, 0.0, 0.25, 0.8, 14));
        t.push_back(Blip(W::Square, 400, 80, 0.0, 0.15, 0.4, 18));
        break;
    case 4: // kind 10 killed
        t.push_back(Burst(3000, 500, 0.0, 0.35, 0.8, 10));
        t.push_back(Blip(W::Triangle, 300, 60, 0.0, 0.3, 0.6, 8));
        break;
    case 5: // kind 4 killed
        t.push_back(Blip(W::Saw, 900, 150, 0.0, 0.3, 0.5, 9));
        t.push_back(Burst(5000, 1200, 0.02, 0.25, 0.6, 14));
        break;
    case 6: // big enemy killed: a rolling low blast
        t.push_back(Burst(1800, 200, 0.0, 0.9, 1.0, 4.5, 2500));
        t.push_back(Blip(W::Sine, 120, 35, 0.0, 0.6, 0.9, 5));
        break;
    case 7: // kind 7 killed: a gritty crunch
        t.push_back(Burst(1200, 300, 0.0, 0.3, 0.9, 10));
        t.push_back(Blip(W::Square, 220, 110, 0.0, 0.2, 0.3, 12));
        break;
    case 8: // kind 8 killed: a metal ring
        t.push_back(Blip(W::Square, 1320, 1250, 0.0, 0.4, 0.35, 9));
        t.push_back(Blip(W::Square, 1385, 1300, 0.0, 0.4, 0.35, 9));
        t.push_back(Burst(6000, 2000, 0.0, 0.12, 0.5, 25));
        break;
    case 9: // enemy leaves without a kill: a soft falling whoosh
        t.push_back(Burst(2500, 600, 0.0, 0.3, 0.5, 6, 1500));
        t.push_back(Blip(W::Sine, 700, 250, 0.0, 0.3, 0.3, 6));
        break;
    case 10: // kind 17 or 18 killed: a heavy blast
        t.push_back(Burst(2500, 150, 0.0, 0.75, 1.0, 5));
        t.push_back(Blip(W::Square, 180, 40, 0.0, 0.5, 0.5, 6));
        break;
    case 11: // enemy switches sides: a warble
    {
        Tone tone = Blip(W::Triangle, 600, 900, 0.0, 0.25, 0.6, 4);
        tone.vibratoHz = 24;
        tone.vibratoDepth = 0.25;
        t.push_back(tone);
        break;
    }
    case 12: // enemy takes damage: a tick
        t.push_back(Blip(W::Square, 1800, 1400, 0.0, 0.06, 0.5, 30));
        break;
    case 13: // enemy blocks a hit: a clank
        t.push_back(Blip(W::Square, 2200, 2000, 0.0, 0.1, 0.4, 30));
        t.push_back(Burst(9000, 7000, 0.0, 0.06, 0.4, 40));
        break;
    case 14: // enemy spawns: a soft rise
        t.push_back(Blip(W::Sine, 300, 900, 0.0, 0.2, 0.6, 3));
        break;
    case 15: // kind 17 or 18 spawns: a deep rising sweep
    {
        Tone tone = Blip(W::Saw, 80, 400, 0.0, 0.5, 0.5, 1.5);
        tone.lowpass = 1200;
        t.push_back(tone);
        t.push_back(Blip(W::Sine, 160, 800, 0.0, 0.5, 0.3, 1.5));
        break;
    }
    case 16: // the dodging enemy jumps: two quick blips up
        t.push_back(Blip(W::Square, 700, 1000, 0.0, 0.05, 0.45, 10));
        t.push_back(Blip(W::Square, 1000, 1400, 0.06, 0.06, 0.45, 10));
        break;
    case 17: // the ship's volley: a light laser
    {
        Tone tone = Blip(W::Square, 1900, 500, 0.0, 0.08, 0.5, 15);
        tone.duty = 0.25;
        t.push_back(tone);
        break;
    }
    case 18: // bomb shot: a thump with hiss
        t.push_back(Blip(W::Sine, 220, 55, 0.0, 0.2, 0.9, 10));
        t.push_back(Burst(7000, 2000, 0.0, 0.18, 0.4, 16));
        break;
    case 19: // ship hit: a harsh fall
        t.push_back(Blip(W::Square, 700, 120, 0.0, 0.4, 0.5, 5));
        t.push_back(Burst(3000, 600, 0.0, 0.3, 0.6, 9));
        break;
    case 20: // ship destroyed: a long explosion
        t.push_back(Burst(2200, 90, 0.0, 1.5, 1.0, 2.6, 3000));
        t.push_back(Blip(W::Sine, 140, 30, 0.0, 1.0, 0.8, 3));
        t.push_back(Blip(W::Square, 500, 60, 0.0, 0.6, 0.3, 4));
        break;
    case 21: // warp in: a rising shimmer
    {
        Tone tone = Blip(W::Triangle, 200, 1600, 0.0, 0.8, 0.6, 1);
        tone.vibratoHz = 12;
        tone.vibratoDepth = 0.06;
        t.push_back(tone);
        t.push_back(Blip(W::Sine, 400, 3200, 0.1, 0.7, 0.25, 1.5));
        break;
    }
    case 22: // slow motion: a slowing fall
        t.push_back(Blip(W::Saw, 900, 120, 0.0, 0.5, 0.5, 2));
        t.push_back(Blip(W::Sine, 450, 60, 0.0, 0.5, 0.4, 2));
        break;
    case 23: // purchase: a coin
        t.push_back(Blip(W::Square, Midi(83), Midi(83), 0.0, 0.08, 0.45, 6));
        t.push_back(Blip(W::Square, Midi(88), Midi(88), 0.07, 0.25, 0.45, 7));
        break;
    case 24: // spare: a plain blip
        t.push_back(Blip(W::Square, 660, 660, 0.0, 0.1, 0.45, 15));
        break;
    case 25: // the shield stops a shot: a ping
        t.push_back(Blip(W::Sine, 2600, 2400, 0.0, 0.15, 0.6, 18));
        t.push_back(Blip(W::Triangle, 1300, 1200, 0.0, 0.15, 0.3, 18));
        break;
    case 26: // the shield bursts
        t.push_back(Burst(6000, 400, 0.0, 0.6, 0.8, 5));
        t.push_back(Blip(W::Triangle, 1600, 200, 0.0, 0.5, 0.5, 4));
        break;
    case 27: // shield up: a rising chord
        Arpeggio(t, W::Triangle, {67, 71, 74, 79}, 0.0, 0.06, 0.32, 0.45, 4);
        t.push_back(Blip(W::Sine, 800, 1600, 0.0, 0.5, 0.2, 2));
        break;
    case 28: // bomb ready, option on: three notes up
        Arpeggio(t, W::Square, {76, 81, 88}, 0.0, 0.08, 0.18, 0.45, 8);
        break;
    case 29: // bomb volley over, option off: two notes down
        Arpeggio(t, W::Square, {81, 74}, 0.0, 0.08, 0.12, 0.45, 10);
        break;
    case 30: // gem: a bright short blip (the game raises its pitch)
        t.push_back(Blip(W::Sine, Midi(88), Midi(88), 0.0, 0.09, 0.7, 25));
        t.push_back(Blip(W::Square, Midi(100), Midi(100), 0.0, 0.05, 0.15, 40));
        break;
    case 31: // a setting changed: a tick
        t.push_back(Blip(W::Square, 1200, 1200, 0.0, 0.05, 0.45, 40));
        break;
    case 32: // spare: a soft low blip
        t.push_back(Blip(W::Triangle, 440, 440, 0.0, 0.12, 0.5, 12));
        break;
    case 33: // spare: a soft high blip
        t.push_back(Blip(W::Triangle, 880, 880, 0.0, 0.12, 0.5, 12));
        break;
    case 34: // upgrade level changed: two notes up
        Arpeggio(t, W::Square, {79, 86}, 0.0, 0.07, 0.14, 0.45, 10);
        break;
    case 35: // menu row chosen: a click
    {
        Tone tone = Blip(W::Square, 1000, 800, 0.0, 0.07, 0.45, 30);
        tone.duty = 0.25;
        t.push_back(tone);
        break;
    }
    case 36: // the reverser turns the switch back: a falling warble
    {
        Tone tone = Blip(W::Square, 900, 300, 0.0, 0.35, 0.4, 4);
        tone.vibratoHz = 18;
        tone.vibratoDepth = 0.15;
        t.push_back(tone);
        break;
    }
    case 37: // the ship lands: a soft thud
        t.push_back(Blip(W::Sine, 180, 70, 0.0, 0.15, 0.8, 18));
        t.push_back(Burst(1500, 800, 0.0, 0.08, 0.3, 30));
        break;
    case 38: // side switch, explosion: a whoosh
        t.push_back(Burst(800, 5000, 0.0, 0.4, 0.7, 3, 4000));
        t.push_back(Blip(W::Sine, 200, 600, 0.0, 0.35, 0.3, 3));
        break;
    case 39: // widget pressed: a short click
        t.push_back(Blip(W::Square, 1500, 1500, 0.0, 0.05, 0.4, 40));
        break;
    case 40: // shield countdown: a beep
        t.push_back(Blip(W::Square, 880, 880, 0.0, 0.15, 0.45, 3));
        break;
    default:
        break;
    }
    return t;
}

// A loop of bars of four beats: chords from a progression over a scale, bass, an arpeggio or
// lead line, and drums from step patterns of sixteen steps a bar.
struct TrackRecipe
{
    double bpm;
    int bars;
    int root; // MIDI note of the key
    bool minor;
    int chords[4]; // scale degrees (0 based), one a bar, repeated
    const char* kick;
    const char* snare;
    const char* hat;
    const char* bass; // per step: a digit is a chord tone index (0 root, 1 third, 2 fifth), '.' rest
    const char* lead; // the same, an octave or two up
    Wave leadWave;
    double leadGain;
    double padGain;
};

const TrackRecipe kTracks[kTrackCount] = {
    // 0: the first zone, steady and bright.
    {120,
     8,
     57,
     true,
     {0, 5, 2, 6},
     "x...x...x...x...",
     "....x.......x...",
     "..x...x...x...x.",
     "0.0.0.0.0.0.2.0.",
     "0.1.2.1.0.1.2.1.",
     Wave::Square,
     0.16,
     0.12},
    // 1: waves 101-130, pushing.
    {128,
     8,
     52,
     true,
     {0, 3, 5, 4},
     "x..x..x.x..x..x.",
     "....x.......x..x",
     "xxxxxxxxxxxxxxxx",
     "00.000.000.000.2",
     "2.1.0...2.1.0.1.",
     Wave::Saw,
     0.12,
     0.1},
    // 2: waves 31-60, driving.
    {124,
     8,
     50,
     true,
     {0, 6, 5, 6},
     "x.......x.x.....",
     "....x.......x...",
     "x.x.x.x.x.x.x.x.",
     "0..0..0.0..0..2.",
     "0.2.1.2.0.2.1.2.",
     Wave::Square,
     0.15,
     0.12},
    // 3: waves above 130, tense.
    {132,
     8,
     54,
     true,
     {0, 5, 3, 4},
     "x...x...x...x.x.",
     "....x..x....x...",
     ".xx..xx..xx..xx.",
     "0000222200001111",
     "2...1...0...1.2.",
     Wave::Saw,
     0.13,
     0.1},
    // 4: waves 61-90, dark and bouncy.
    {126,
     8,
     48,
     true,
     {0, 3, 6, 2},
     "x..x....x..x....",
     "....x.......x...",
     "x.xxx.xxx.xxx.xx",
     "0.00.00.0.00.02.",
     "0.12.01.2.10.21.",
     Wave::Square,
     0.14,
     0.11},
    // 5: waves 91-100, the final rush.
    {140,
     8,
     47,
     true,
     {0, 0, 5, 6},
     "x.x.x.x.x.x.x.x.",
     "....x.......x.xx",
     "xxxxxxxxxxxxxxxx",
     "0000000000002222",
     "012101210121012.",
     Wave::Saw,
     0.12,
     0.1},
    // 6: the menus, calm.
    {100,
     4,
     48,
     false,
     {0, 5, 3, 4},
     "x.......x.......",
     "........x.......",
     "x...x...x...x...",
     "0.......2.......",
     "0.1.2...1.2.0...",
     Wave::Triangle,
     0.22,
     0.14},
    // 7: zone results, proud.
    {112,
     4,
     55,
     false,
     {0, 3, 4, 0},
     "x...x...x...x...",
     "....x.......x...",
     "x.x.x.x.x.x.x.x.",
     "0.0.2.2.0.0.2.2.",
     "0.1.2.0.1.2.0.2.",
     Wave::Square,
     0.16,
     0.14},
    // 8: zone intro, expectant.
    {96,
     4,
     50,
     true,
     {0, 0, 5, 4},
     "x.........x.....",
     "............x...",
     "....x.......x...",
     "0...............",
     "2...1...0...1...",
     Wave::Triangle,
     0.2,
     0.16},
};

int ScaleNote(const TrackRecipe& track, int degree)
{
    static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = track.minor ? kMinor : kMajor;
    return track.root + 12 * (degree / 7) + scale[degree % 7];
}
} // namespace

bool SynthesizeEffect(int index, std::vector<float>& samples)
{
    const std::vector<Tone> tones = EffectRecipe(index);
    if (tones.empty())
        return false;
    double length = 0.0;
    for (const Tone& tone : tones)
        length = std::max(length, tone.start + tone.length);
    length = std::clamp(length, 0.05, 1.5);
    samples.assign((size_t)std::llround(length * kRate), 0.0f);
    for (size_t i = 0; i < tones.size(); ++i)
        Render(samples, tones[i], (uint32_t)(index * 16 + i + 1), false);
    // The volley, hits, gems and spawns come many times a second: they sit lower than the rest.
    const bool frequent = index == 12 || index == 14 || index == 17 || index == 30;
    Normalise(samples, frequent ? 0.25f : 0.45f);
    return true;
}

bool SynthesizeTrack(int index, std::vector<float>& samples)
{
    if (index < 0 || index >= kTrackCount)
        return false;
    const TrackRecipe& track = kTracks[index];
    const double step = 60.0 / track.bpm / 4.0;
    const int steps = track.bars * 16;
    samples.assign((size_t)std::llround(steps * step * kRate), 0.0f);
    uint32_t seed = (uint32_t)index * 1000u + 7u;
    for (int s = 0; s < steps; ++s)
    {
        const int bar = s / 16;
        const int inBar = s % 16;
        const double at = s * step;
        const int degree = track.chords[bar % 4];
        const int chord[3] = {ScaleNote(track, degree), ScaleNote(track, degree + 2),
                              ScaleNote(track, degree + 4)};
        if (track.kick[inBar] == 'x')
        {
            Render(samples, Blip(Wave::Sine, 150, 42, at, 0.22, 0.9, 14), seed++, true);
            Render(samples, Burst(3000, 1500, at, 0.02, 0.25, 60), seed++, true);
        }
        if (track.snare[inBar] == 'x')
        {
            Render(samples, Burst(7000, 5000, at, 0.18, 0.45, 16, 6000), seed++, true);
            Render(samples, Blip(Wave::Triangle, 240, 160, at, 0.1, 0.3, 25), seed++, true);
        }
        if (track.hat[inBar] == 'x')
            Render(samples, Burst(11025, 11025, at, 0.04, 0.12, 70), seed++, true);
        if (track.bass[inBar] >= '0' && track.bass[inBar] <= '2')
        {
            Tone bass = Blip(Wave::Square, 0, 0, at, step * 1.8, 0.32, 5);
            bass.f0 = bass.f1 = Midi(chord[track.bass[inBar] - '0'] - 24);
            bass.duty = 0.3;
            bass.lowpass = 900;
            Render(samples, bass, seed++, true);
        }
        // The second half of the loop plays its lead an octave higher for some lift.
        const char lead = track.lead[inBar];
        if (lead >= '0' && lead <= '2')
        {
            const int octave = bar >= track.bars / 2 && track.bars > 4 ? 24 : 12;
            Tone tone = Blip(track.leadWave, 0, 0, at, step * 1.6, track.leadGain, 7);
            tone.f0 = tone.f1 = Midi(chord[lead - '0'] + octave);
            tone.duty = 0.25;
            tone.lowpass = 5000;
            Render(samples, tone, seed++, true);
        }
        // The chord as a soft pad at the start of every bar, held for the bar.
        if (inBar == 0)
        {
            for (int n = 0; n < 3; ++n)
            {
                Tone pad = Blip(Wave::Saw, 0, 0, at, step * 16, track.padGain, 0.6);
                pad.f0 = pad.f1 = Midi(chord[n]) * (n == 1 ? 1.003 : 1.0);
                pad.attack = 0.08;
                pad.lowpass = 1800;
                Render(samples, pad, seed++, true);
            }
        }
    }
    Normalise(samples, 0.8f);
    return true;
}
} // namespace GameSounds
