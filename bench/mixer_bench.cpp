// Speed of the voice mixer: mixVoices over 32 sounding voices on forward loops of a few
// thousand frames at increments from about 0.2 to 2 frames, with steady gains, with a gain ramp
// over every frame, and a tick-like mix of both; and clipMixToPcm16 over one block.
// Counters: frames = output frames per second, realtime = times faster than 44100 Hz playback.
// Run: build/mixer_bench (add --benchmark_repetitions=5 on a noisy machine).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "player/mixer.h"

namespace {

constexpr int soundingVoices = 32;
constexpr int32_t blockFrames = 884;  // one output block at 44100 Hz

struct Bank {
    std::vector<std::unique_ptr<int16_t[]>> data;  // sample frames, length + 8 each
    std::vector<Sample> samples;
};

// 32 forward-looped samples of 1500 to 24000 frames of noise, each on its own voice (channel c
// on voice c, as playback starts), increments spread over 0.2 .. 2.0 frames per output frame.
Bank& setUpVoices(int32_t leftVolume, int32_t rightVolume, bool steady) {
    static Bank bank;
    mixRate = 44100;
    rampLength = 128;
    rampLengthReciprocal = 1.0f / 128.0f;
    bank.data.clear();
    bank.samples.assign(soundingVoices, Sample{});
    uint32_t seed = 12345;
    std::memset(voices, 0, sizeof voices);
    for (int v = 0; v < soundingVoices; v++) {
        const uint32_t length = 1500 + 700u * static_cast<uint32_t>(v);
        std::unique_ptr<int16_t[]> frames(new int16_t[length + 8]());
        for (uint32_t i = 0; i < length; i++) {
            seed = seed * 1664525u + 1013904223u;
            frames[i] = static_cast<int16_t>(seed >> 17);  // half scale
        }
        frames[length] = frames[0];
        Sample& sample = bank.samples[v];
        sample.data = frames.get();
        sample.length = length;
        sample.loopStart = 0;
        sample.loopLength = length;
        sample.loopType = 2;
        sample.bits = 16;
        bank.data.push_back(std::move(frames));

        const double increment = 0.2 + 1.8 * v / (soundingVoices - 1);
        const uint64_t fixed =
            static_cast<uint64_t>(increment * 4294967296.0) | 1;  // odd: worst case
        Voice& voice = voices[v];
        voice.index = v;
        voice.sample = &sample;
        voice.position = length / 3;
        voice.step = static_cast<int32_t>(fixed >> 32);
        voice.stepFraction = static_cast<uint32_t>(fixed);
        voice.direction = 1;
        voice.leftVolume = leftVolume;
        voice.rightVolume = rightVolume;
        voice.leftLevel = steady ? leftVolume * 256 : 0;
        voice.rightLevel = steady ? rightVolume * 256 : 0;
    }
    for (int v = soundingVoices; v < voiceCount; v++) voices[v].index = v, voices[v].step = 1;
    return bank;
}

void countFrames(benchmark::State& state, int64_t framesPerIteration) {
    const double frames = static_cast<double>(framesPerIteration) * state.iterations();
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

// Steady gains: the two-frames-per-pass loop, block by block as the renderer calls it.
void BM_MixSteady(benchmark::State& state) {
    setUpVoices(63, 40, true);
    std::vector<MixFrame> block(blockFrames);
    for (auto _ : state) {
        std::memset(block.data(), 0, block.size() * sizeof(MixFrame));
        mixVoices(block.data(), blockFrames);
        benchmark::DoNotOptimize(block.data());
    }
    countFrames(state, blockFrames);
}
BENCHMARK(BM_MixSteady);

// Every frame inside a ramp: new targets on every call of one ramp length.
void BM_MixRamping(benchmark::State& state) {
    setUpVoices(63, 40, false);
    std::vector<MixFrame> span(128);
    int32_t call = 0;
    for (auto _ : state) {
        const int32_t volume = (call++ & 1) ? 100 : 30;
        for (int v = 0; v < soundingVoices; v++) {
            voices[v].leftVolume = volume;
            voices[v].rightVolume = 127 - volume;
        }
        std::memset(span.data(), 0, span.size() * sizeof(MixFrame));
        mixVoices(span.data(), 128);
        benchmark::DoNotOptimize(span.data());
    }
    countFrames(state, 128);
}
BENCHMARK(BM_MixRamping);

// Like a song at 125 BPM: ticks of 882 frames, every voice's gains changing on every tick, so
// 128 ramp frames and 754 steady ones per tick.
void BM_MixTicks(benchmark::State& state) {
    setUpVoices(63, 40, false);
    std::vector<MixFrame> span(882);
    int32_t call = 0;
    for (auto _ : state) {
        const int32_t volume = 40 + (call++ % 7) * 10;
        for (int v = 0; v < soundingVoices; v++) {
            voices[v].leftVolume = volume;
            voices[v].rightVolume = 127 - volume;
        }
        std::memset(span.data(), 0, span.size() * sizeof(MixFrame));
        mixVoices(span.data(), 882);
        benchmark::DoNotOptimize(span.data());
    }
    countFrames(state, 882);
}
BENCHMARK(BM_MixTicks);

// Faded-out voices still advance and loop, without touching the accumulator or the sample.
void BM_MixSilent(benchmark::State& state) {
    setUpVoices(0, 0, true);
    std::vector<MixFrame> block(blockFrames);
    for (auto _ : state) {
        mixVoices(block.data(), blockFrames);
        benchmark::DoNotOptimize(block.data());
    }
    countFrames(state, blockFrames);
}
BENCHMARK(BM_MixSilent);

void BM_ClipMixToPcm16(benchmark::State& state) {
    std::vector<MixFrame> block(blockFrames);
    for (int32_t k = 0; k < blockFrames; k++) {
        block[k] = {static_cast<float>(k * 97 % 80000 - 40000) + 0.5f,
                    static_cast<float>(k) - 0.5f};
    }
    std::vector<int16_t> pcm(2 * blockFrames);
    for (auto _ : state) {
        clipMixToPcm16(pcm.data(), block.data(), blockFrames);
        benchmark::DoNotOptimize(pcm.data());
    }
    countFrames(state, blockFrames);
}
BENCHMARK(BM_ClipMixToPcm16);

}  // namespace

BENCHMARK_MAIN();
