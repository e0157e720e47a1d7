// The voice mixer: gain ramps, turning points, loops, sample ends, interpolation, clipping, and
// the fast loops checked bit for bit against a plain per-frame mixer written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "player/mixer.h"

namespace {

constexpr uint64_t unitsPerFrame = uint64_t{1} << 32;
constexpr float gainPerVolume = 1.0f / 255.0f;

// 32.32 fixed point of a frame count that is exact in binary (10.25, 0.5, ...).
constexpr uint64_t fixed(double frames) { return static_cast<uint64_t>(frames * 4294967296.0); }

// A sample as the loader leaves it: length + 8 frames, the frame after the loop end a copy of
// the loop's first frame (forward) or last frame (ping-pong), everything after it 0. The
// buffer is exactly that long, so the address sanitizer sees any read outside it.
struct OwnedSample {
    std::unique_ptr<int16_t[]> frames;
    Sample sample{};
};

std::unique_ptr<OwnedSample> makeSample(const std::vector<int16_t>& pcm, uint32_t loopStart,
                                        uint32_t loopLength, uint8_t loopType) {
    auto owned = std::make_unique<OwnedSample>();
    const uint32_t length = static_cast<uint32_t>(pcm.size());
    if (length != 0) {
        owned->frames.reset(new int16_t[length + 8]());
        std::copy(pcm.begin(), pcm.end(), owned->frames.get());
        const uint32_t end = loopStart + loopLength;
        if (loopType == 2) owned->frames[end] = owned->frames[loopStart];
        if (loopType == 4) owned->frames[end] = owned->frames[end - 1];
    }
    owned->sample.data = owned->frames.get();
    owned->sample.length = length;
    owned->sample.loopStart = loopStart;
    owned->sample.loopLength = loopLength;
    owned->sample.loopType = loopType;
    owned->sample.bits = 16;
    return owned;
}

std::vector<int16_t> noise(uint32_t length, uint32_t seed) {
    std::vector<int16_t> pcm(length);
    for (auto& frame : pcm) {
        seed = seed * 1664525u + 1013904223u;
        frame = static_cast<int16_t>(seed >> 16);
    }
    if (length > 2) pcm[1] = -32768, pcm[2] = 32767;
    return pcm;
}

std::vector<int16_t> rampPcm(uint32_t length) {  // frame i holds 100 x i
    std::vector<int16_t> pcm(length);
    for (uint32_t i = 0; i < length; i++) pcm[i] = static_cast<int16_t>(100 * i);
    return pcm;
}

uint64_t positionOf(const Voice& voice) {
    return (uint64_t{voice.position} << 32) | voice.positionFraction;
}

// Puts a note on voices[index]. steady: the levels already at the targets (no ramp);
// otherwise a fresh note fading in from 0.
Voice& placeVoice(int index, const Sample& sample, uint64_t position, uint64_t increment,
                  int32_t leftVolume, int32_t rightVolume, bool steady, int32_t direction = 1) {
    Voice& voice = voices[index];
    voice.sample = &sample;
    voice.position = static_cast<uint32_t>(position >> 32);
    voice.positionFraction = static_cast<uint32_t>(position);
    voice.step = static_cast<int32_t>(increment >> 32);
    voice.stepFraction = static_cast<uint32_t>(increment);
    voice.direction = direction;
    voice.leftVolume = leftVolume;
    voice.rightVolume = rightVolume;
    voice.leftLevel = steady ? leftVolume * 256 : 0;
    voice.rightLevel = steady ? rightVolume * 256 : 0;
    voice.rampFramesLeft = 0;
    return voice;
}

float steadyGain(int32_t volume) { return static_cast<float>(volume) * gainPerVolume; }

// Bit-equal, except that a zero's sign is free: a silent voice may skip adding value x 0, and
// no later rounding can tell +0 from -0.
bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0f && b == 0.0f);
}

void expectSameVoice(const Voice& actual, const Voice& expected, const char* what) {
    EXPECT_EQ(actual.sample, expected.sample) << what;
    EXPECT_EQ(positionOf(actual), positionOf(expected)) << what;
    EXPECT_EQ(actual.direction, expected.direction) << what;
    EXPECT_EQ(actual.leftLevel, expected.leftLevel) << what;
    EXPECT_EQ(actual.rightLevel, expected.rightLevel) << what;
    EXPECT_EQ(actual.rampFramesLeft, expected.rampFramesLeft) << what;
    EXPECT_EQ(actual.rampLeftTarget, expected.rampLeftTarget) << what;
    EXPECT_EQ(actual.rampRightTarget, expected.rampRightTarget) << what;
    EXPECT_TRUE(sameFloat(actual.leftRampStep, expected.leftRampStep)) << what;
    EXPECT_TRUE(sameFloat(actual.rightRampStep, expected.rightRampStep)) << what;
}

// ---------------------------------------------------------------------------------------------
// A plain mixer, one frame at a time, the position kept as two 32-bit halves.

uint64_t referenceFramesToTurn(uint64_t distance, uint64_t increment) {
    const uint64_t reducedIncrement = increment >> 8;
    if ((distance >> 32) < (1u << 24) && reducedIncrement >= 256 &&
        reducedIncrement < (1ull << 32)) {
        const uint64_t reducedDistance = distance >> 8;
        return (reducedDistance + reducedIncrement - 1) / reducedIncrement;
    }
    return (distance + increment - 1) / increment;
}

void referenceMixVoice(Voice& v, MixFrame* out, int32_t frameCount) {
    const Sample& s = *v.sample;
    const int64_t loopStart = s.loopStart;
    const int64_t loopEnd = int64_t{s.loopStart} + s.loopLength;
    const uint64_t increment = (uint64_t(uint32_t(v.step)) << 32) | v.stepFraction;
    int32_t remaining = frameCount;
    while (remaining > 0) {
        int32_t n = remaining;
        const uint64_t p = positionOf(v);
        const int64_t distance = v.direction == 1 ? int64_t((uint64_t(loopEnd) << 32) - p)
                                                  : int64_t(p - (uint64_t(loopStart) << 32));
        const uint64_t k = distance <= 0 ? 0 : referenceFramesToTurn(uint64_t(distance), increment);
        bool mark = false;
        if (k <= uint64_t(n)) n = int32_t(k), mark = true;

        if (!(v.rampFramesLeft != 0 && v.leftVolume == v.rampLeftTarget &&
              v.rightVolume == v.rampRightTarget)) {
            v.rampLeftTarget = v.leftVolume;
            v.rampRightTarget = v.rightVolume;
            v.rampFramesLeft = 0;
            v.leftRampStep = v.rightRampStep = 0.0f;
            // The level's integer part, rounded down.
            const int32_t leftFloor = int32_t(std::floor(v.leftLevel / 256.0));
            const int32_t rightFloor = int32_t(std::floor(v.rightLevel / 256.0));
            if (v.leftVolume != leftFloor) {
                v.leftRampStep =
                    float(v.leftVolume - leftFloor) * gainPerVolume * rampLengthReciprocal;
                v.rampFramesLeft = rampLength;
            }
            if (v.rightVolume != rightFloor) {
                v.rightRampStep =
                    float(v.rightVolume - rightFloor) * gainPerVolume * rampLengthReciprocal;
                v.rampFramesLeft = rampLength;
            }
        }
        const int32_t r = v.rampFramesLeft;
        const int32_t planned = n;
        if (r != 0 && n > r) n = r;

        double left, right;
        if (r == 0) {
            left = steadyGain(v.leftVolume);
            right = steadyGain(v.rightVolume);
        } else {
            left = float(v.leftLevel / 256.0 * double(gainPerVolume));
            right = float(v.rightLevel / 256.0 * double(gainPerVolume));
        }
        for (int32_t j = 0; j < n; j++, out++) {
            const int32_t i = int32_t(v.position);
            const double t = (v.positionFraction >> 1) * 0x1p-31;
            const int32_t a = i < 0 ? s.data[0] : s.data[i];
            const int32_t b = i < 0 ? s.data[0] : s.data[i + 1];
            const double value = a + t * (b - a);
            out->left = float(double(out->left) + value * left);
            out->right = float(double(out->right) + value * right);
            if (r != 0) left += v.leftRampStep, right += v.rightRampStep;
            v.positionFraction &= ~1u;
            if (v.direction == 1) {
                const uint32_t fraction = v.positionFraction + v.stepFraction;
                v.position += uint32_t(v.step) + (fraction < v.positionFraction);
                v.positionFraction = fraction;
            } else {
                const uint32_t fraction = v.positionFraction - v.stepFraction;
                v.position -= uint32_t(v.step) + (v.positionFraction < v.stepFraction);
                v.positionFraction = fraction;
            }
        }
        remaining -= n;
        if (r != 0) {
            v.leftLevel = int32_t(std::nearbyint(left * 255.0 * 256.0));
            v.rightLevel = int32_t(std::nearbyint(right * 255.0 * 256.0));
            v.rampFramesLeft -= n;
            if (v.rampFramesLeft == 0) {
                v.leftRampStep = v.rightRampStep = 0.0f;
                v.leftLevel = v.leftVolume * 256;
                v.rightLevel = v.rightVolume * 256;
                if (n < planned) continue;
            }
        }
        if (!mark) break;
        if ((s.loopType & 2) && s.loopLength != 0) {
            do v.position -= s.loopLength;
            while (int32_t(v.position) >= loopEnd);
        } else if ((s.loopType & 4) && s.loopLength != 0) {
            uint64_t q = positionOf(v);
            for (bool again = true; again;) {
                if (v.direction == 1) {
                    q = 2 * (uint64_t(loopEnd) << 32) - q - 1;
                    v.direction = 2;
                    again = int32_t(q >> 32) < loopStart;
                } else {
                    q = 2 * (uint64_t(loopStart) << 32) - q - 1;
                    v.direction = 1;
                    again = int32_t(q >> 32) >= loopEnd;
                }
            }
            v.position = uint32_t(q >> 32);
            v.positionFraction = uint32_t(q);
        } else {
            v.sample = nullptr;
            v.position = v.positionFraction = 0;
            break;
        }
    }
}

void referenceMixVoices(Voice* table, MixFrame* out, int32_t frameCount) {
    for (int i = 0; i < mixedVoiceCount && frameCount > 0; i++) {
        if (table[i].sample != nullptr) referenceMixVoice(table[i], out, frameCount);
    }
}

// ---------------------------------------------------------------------------------------------

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mixRate = 44100;
        rampLength = 128;
        rampLengthReciprocal = 1.0f / 128.0f;
        std::memset(voices, 0, sizeof voices);
        for (int i = 0; i < voiceCount; i++) voices[i].index = i, voices[i].step = 1;
    }
    void TearDown() override { std::memset(voices, 0, sizeof voices); }
};

TEST_F(MixerTest, NewNoteRampsInOverRampLength) {
    auto dc = makeSample(std::vector<int16_t>(64, 1000), 0, 64, 2);
    Voice& voice = placeVoice(0, dc->sample, 0, fixed(0.75), 63, 63, false);
    std::vector<MixFrame> mix(200);
    mixVoices(mix.data(), 200);

    EXPECT_EQ(mix[0].left, 0.0f);  // the first frame of a note is mixed at gain 0
    const double full = 1000.0 * 63.0 / 255.0;
    for (int k = 1; k < 128; k++) {
        EXPECT_NEAR(mix[k].left, full * k / 128.0, full * 1e-6) << "frame " << k;
        EXPECT_EQ(mix[k].right, mix[k].left) << "frame " << k;
    }
    const float steady = static_cast<float>(1000.0 * steadyGain(63));
    for (int k = 128; k < 200; k++) EXPECT_EQ(mix[k].left, steady) << "frame " << k;
    EXPECT_EQ(voice.leftLevel, 63 * 256);
    EXPECT_EQ(voice.rightLevel, 63 * 256);
    EXPECT_EQ(voice.rampFramesLeft, 0);
}

// A call that ends mid-ramp keeps the frames still due and the steps; the next call goes on
// from the level reached (8.8 fixed point, so within 1/512 of a volume step of the running gain)
// and ends the ramp on the same frame as one long call would.
TEST_F(MixerTest, RampCarriesAcrossCalls) {
    auto pcm = makeSample(noise(500, 7), 0, 500, 2);
    for (int split : {1, 50, 127, 128, 129}) {
        SetUp();
        Voice& voice = placeVoice(0, pcm->sample, fixed(3.5), fixed(1.25) + 3, 90, 20, false);
        const Voice start = voice;
        std::vector<MixFrame> whole(300), pieces(300);
        mixVoices(whole.data(), 300);
        const Voice afterWhole = voice;

        voice = start;
        mixVoices(pieces.data(), split);
        if (split < 128) {
            EXPECT_EQ(voice.rampFramesLeft, 128 - split) << "split " << split;
            EXPECT_EQ(voice.leftRampStep, 90.0f * gainPerVolume * rampLengthReciprocal);
            EXPECT_EQ(voice.rightRampStep, 20.0f * gainPerVolume * rampLengthReciprocal);
        }
        mixVoices(pieces.data() + split, 300 - split);
        expectSameVoice(voice, afterWhole, "after the pieces");
        for (int k = 0; k < 300; k++) {
            if (k < split || k >= 128) {
                ASSERT_EQ(pieces[k].left, whole[k].left) << "split " << split << " frame " << k;
                ASSERT_EQ(pieces[k].right, whole[k].right) << "split " << split << " frame " << k;
            } else {
                ASSERT_NEAR(pieces[k].left, whole[k].left, 32768.0 / 255 / 512) << "frame " << k;
                ASSERT_NEAR(pieces[k].right, whole[k].right, 32768.0 / 255 / 512) << "frame " << k;
            }
        }
    }
}

TEST_F(MixerTest, TargetChangesDuringARamp) {
    auto dc = makeSample(std::vector<int16_t>(64, 1000), 0, 64, 2);
    struct Case {
        const char* what;
        bool toReachedLevels;  // else: a new target, 100 left
        int32_t rampFramesAfter;
    } cases[] = {
        {"targets at the reached levels end the ramp", true, 0},
        {"a new target plans a full ramp from the level reached", false, 128 - 10},
    };
    for (const Case& c : cases) {
        SetUp();
        Voice& voice = placeVoice(0, dc->sample, 0, fixed(0.5), 63, 40, false);
        std::vector<MixFrame> mix(60);
        mixVoices(mix.data(), 50);
        const int32_t reachedLeft = voice.leftLevel;
        ASSERT_EQ(voice.rampFramesLeft, 78) << c.what;
        voice.leftVolume = c.toReachedLevels ? voice.leftLevel >> 8 : 100;
        voice.rightVolume = voice.rightLevel >> 8;
        mixVoices(mix.data() + 50, 10);
        EXPECT_EQ(voice.rampFramesLeft, c.rampFramesAfter) << c.what;
        if (c.toReachedLevels) {
            EXPECT_EQ(voice.leftLevel, reachedLeft) << c.what;  // the fraction of the level stays
            for (int k = 50; k < 60; k++) {
                EXPECT_EQ(mix[k].left, static_cast<float>(1000.0 * steadyGain(voice.leftVolume)));
                EXPECT_EQ(mix[k].right, static_cast<float>(1000.0 * steadyGain(voice.rightVolume)));
            }
        } else {
            EXPECT_GT(mix[59].left, mix[50].left) << c.what;
            EXPECT_NEAR(mix[50].left, 1000.0 * reachedLeft / 256.0 / 255.0, 0.01) << c.what;
        }
    }
}

// 10.25 frames before the loop end at 0.5 frame per frame: ceil(20.5) = 21 frames to the turn.
TEST_F(MixerTest, TurningPointAfterTheRoundedUpFrameCount) {
    auto loopOf = [](uint8_t loopType) { return makeSample(rampPcm(40), 8, 32, loopType); };
    const uint64_t start = fixed(40 - 10.25);
    struct Case {
        const char* what;
        uint8_t loopType;
        uint64_t after20, after21;
        int32_t direction21;
    } cases[] = {
        {"forward", 2, fixed(39.75), fixed(8.25), 1},
        {"ping-pong", 4, fixed(39.75), fixed(39.75) - 1, 2},
        {"no loop", 1, fixed(39.75), 0, 1},
    };
    for (const Case& c : cases) {
        auto sample = loopOf(c.loopType);
        SetUp();
        Voice& voice = placeVoice(0, sample->sample, start, fixed(0.5), 40, 40, true);
        std::vector<MixFrame> mix(22);
        mixVoices(mix.data(), 20);
        EXPECT_EQ(positionOf(voice), c.after20) << c.what;
        EXPECT_EQ(voice.sample, &sample->sample) << c.what;
        placeVoice(0, sample->sample, start, fixed(0.5), 40, 40, true);
        mixVoices(mix.data(), 21);  // one call: cut at the turning point, turned at its end
        EXPECT_EQ(positionOf(voice), c.after21) << c.what;
        EXPECT_EQ(voice.direction, c.direction21) << c.what;
        EXPECT_EQ(voice.sample == nullptr, c.loopType == 1) << c.what;
        // The 22nd frame is read after the turn: a quarter into the loop, or back from its end.
        mixVoices(mix.data() + 21, 1);
        const double expected = c.loopType == 2 ? 825.0 : c.loopType == 4 ? 3900.0 : 0.0;
        EXPECT_NEAR(mix[21].left, expected * steadyGain(40), 0.01) << c.what;
    }
}

TEST_F(MixerTest, LoopsWrapAndReflect) {
    struct Case {
        const char* what;
        uint8_t loopType;
        uint32_t loopStart, loopLength;
        double position, increment;
        int32_t direction;
        int frames;
        uint64_t expectedPosition;
        int32_t expectedDirection;
    } cases[] = {
        // Forward: L frames before where the increment would have gone, same fraction.
        {"forward wrap", 2, 4, 10, 12.5, 1.75, 1, 3, fixed(12.5 + 3 * 1.75 - 10), 1},
        {"forward step beyond the loop", 2, 4, 10, 13.0, 25.5, 1, 1, fixed(13.0 + 25.5 - 30), 1},
        // Ping-pong: 0.25 beyond the end continues 0.25 + 2^-32 before it, backward.
        {"ping-pong at the end", 4, 4, 10, 13.5, 0.75, 1, 1, fixed(13.75) - 1, 2},
        {"ping-pong at the start", 4, 4, 10, 4.5, 0.75, 2, 1, fixed(4.25) - 1, 1},
        // 14.5 -> 12 - 14.5 below the start -> 4 + 2.5 beyond the end -> 12 - 6.5, backward.
        {"ping-pong step beyond the loop forward", 4, 2, 4, 5.0, 9.5, 1, 1, fixed(5.5) - 1, 2},
        // -6.5 -> 10.5 beyond the end -> 1.5 below the start -> 2.5, forward.
        {"ping-pong step beyond the loop backward", 4, 2, 4, 3.0, 9.5, 2, 1, fixed(2.5) - 1, 1},
    };
    for (const Case& c : cases) {
        auto sample =
            makeSample(rampPcm(c.loopStart + c.loopLength), c.loopStart, c.loopLength, c.loopType);
        SetUp();
        Voice& voice = placeVoice(0, sample->sample, fixed(c.position), fixed(c.increment), 40, 40,
                                  true, c.direction);
        std::vector<MixFrame> mix(c.frames);
        mixVoices(mix.data(), c.frames);
        EXPECT_EQ(positionOf(voice), c.expectedPosition) << c.what;
        EXPECT_EQ(voice.direction, c.expectedDirection) << c.what;
        const int64_t frame = int32_t(voice.position);
        EXPECT_TRUE(frame >= int64_t{c.loopStart} && frame < c.loopStart + c.loopLength) << c.what;
    }
}

// Voices the voice update moved to or past their turning point turn before reading a frame.
TEST_F(MixerTest, PositionAlreadyPastTheTurningPointTurnsAtOnce) {
    auto pingPong = makeSample(rampPcm(300), 100, 200, 4);
    auto forward = makeSample(rampPcm(300), 100, 200, 2);
    struct Case {
        const char* what;
        const Sample* sample;
        double position;
        int32_t direction;
        uint64_t expectedPosition;  // after one frame at 1.0 per frame
        int32_t expectedDirection;
    } cases[] = {
        {"backward below the loop start", &pingPong->sample, 50.0, 2, fixed(151.0) - 2, 1},
        {"forward at the loop end", &forward->sample, 300.0, 1, fixed(101.0), 1},
        {"forward beyond the loop end", &forward->sample, 305.5, 1, fixed(106.5), 1},
    };
    for (const Case& c : cases) {
        SetUp();
        Voice& voice =
            placeVoice(0, *c.sample, fixed(c.position), fixed(1.0), 40, 40, true, c.direction);
        MixFrame mix{};
        mixVoices(&mix, 1);
        EXPECT_EQ(positionOf(voice), c.expectedPosition) << c.what;
        EXPECT_EQ(voice.direction, c.expectedDirection) << c.what;
    }
}

// Beyond 2^24 frames the turning point no longer fits the 24.24 count; a voice fast enough to
// get there within one call must still wrap instead of running past the data.
TEST_F(MixerTest, FarTurningPointStillWraps) {
    const uint32_t length = (1u << 24) + 16;
    auto longSample = makeSample(std::vector<int16_t>(length, 100), 0, length, 2);
    Voice& voice = placeVoice(0, longSample->sample, fixed(10.0), fixed(255.5), 40, 40, true);
    std::vector<MixFrame> mix(66000);
    mixVoices(mix.data(), 66000);
    EXPECT_EQ(positionOf(voice), fixed(10.0 + 66000 * 255.5 - length));
}

TEST_F(MixerTest, UnloopedSampleEndsMidSpan) {
    auto shortSample = makeSample(std::vector<int16_t>(10, 500), 0, 10, 1);
    for (double increment : {1.0, 0.75, 3.0}) {
        SetUp();
        Voice& voice = placeVoice(5, shortSample->sample, 0, fixed(increment), 70, 30, true);
        std::vector<MixFrame> mix(16, MixFrame{7.0f, -7.0f});
        mixVoices(mix.data(), 16);
        const int sounding = static_cast<int>(std::ceil(10 / increment));
        for (int k = 0; k < 16; k++) {
            const bool untouched = mix[k].left == 7.0f && mix[k].right == -7.0f;
            EXPECT_EQ(untouched, k >= sounding) << "increment " << increment << " frame " << k;
        }
        EXPECT_EQ(voice.sample, nullptr);
        EXPECT_EQ(positionOf(voice), 0u);
    }
}

TEST_F(MixerTest, EmptySampleStopsWithoutReading) {
    auto empty = makeSample({}, 0, 0, 1);
    for (uint64_t position : {uint64_t{0}, 0 - fixed(0.5)}) {  // at 0, and half a frame below
        Voice& voice = placeVoice(0, empty->sample, position, fixed(1.0), 63, 63, false);
        MixFrame mix[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        mixVoices(mix, 4);
        EXPECT_EQ(voice.sample, nullptr);
        EXPECT_EQ(positionOf(voice), 0u);
        EXPECT_EQ(mix[0].left, 1.0f);
        EXPECT_EQ(mix[3].right, 8.0f);
        // Its one empty segment still planned the fade-in, as any 0-frame segment does.
        EXPECT_EQ(voice.rampLeftTarget, 63);
        EXPECT_EQ(voice.rampRightTarget, 63);
        EXPECT_EQ(voice.rampFramesLeft, 128);
        EXPECT_EQ(voice.leftRampStep, 63.0f * gainPerVolume * rampLengthReciprocal);
        EXPECT_EQ(voice.leftLevel, 0);
    }
}

// The frame before the loop end interpolates toward the copy stored just past the loop end.
TEST_F(MixerTest, LastFrameInterpolatesTowardTheGuardFrame) {
    struct Case {
        const char* what;
        uint8_t loopType;
        double expected;  // frames 100 x i, loop 2..6, read at 5.5
    } cases[] = {
        {"forward: toward the loop's first frame", 2, 500 + 0.5 * (200 - 500)},
        {"ping-pong: toward a copy of the last frame", 4, 500},
        {"no loop: toward silence", 1, 250},
    };
    for (const Case& c : cases) {
        auto sample =
            makeSample(rampPcm(6), c.loopType == 1 ? 0 : 2, c.loopType == 1 ? 6 : 4, c.loopType);
        SetUp();
        placeVoice(0, sample->sample, fixed(5.5), fixed(0.25), 255, 51, true);
        MixFrame mix{};
        mixVoices(&mix, 1);
        EXPECT_EQ(mix.left, static_cast<float>(c.expected * steadyGain(255))) << c.what;
        EXPECT_EQ(mix.right, static_cast<float>(c.expected * steadyGain(51))) << c.what;
    }
}

// A ping-pong or forward loop starting at frame 0 can put the position a fraction below frame
// 0; that frame reads frame 0 for both interpolation points (the sanitizer build checks that
// nothing before the data is read).
TEST_F(MixerTest, LoopAtFrameZeroNeverReadsBeforeTheData) {
    const std::vector<int16_t> pcm = {-1200, 300, 500, 700, 900, 1100, 1300, 1500};
    auto pingPong = makeSample(pcm, 0, 8, 4);
    auto forward = makeSample(pcm, 0, 8, 2);
    struct Case {
        const char* what;
        const Sample* sample;
        uint64_t position, increment;
        int32_t direction;
        int heldFrame;  // the frame that lies below frame 0
    } cases[] = {
        // Back onto frame 0 exactly: the turn leaves it 2^-32 below, moving forward.
        {"ping-pong turn at 0", &pingPong->sample, fixed(2.0), fixed(1.0), 2, 2},
        // The rounded-up turning point is one frame late: the last frame lies below 0.
        {"ping-pong late turning point", &pingPong->sample, 3 * (fixed(1.0) + 255) - 1,
         fixed(1.0) + 255, 2, 3},
        // 100 units before the end rounds to 0 frames: the wrap lands 100 units below 0.
        {"forward wrap just below 0", &forward->sample, fixed(8.0) - 100, fixed(0.5), 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        placeVoice(0, *c.sample, c.position, c.increment, 255, 255, true, c.direction);
        std::vector<MixFrame> mix(6);
        mixVoices(mix.data(), 6);
        EXPECT_EQ(mix[c.heldFrame].left, static_cast<float>(-1200.0 * steadyGain(255))) << c.what;
    }
    // Long runs over many turns and increments stay inside the data.
    for (uint64_t increment : {fixed(0.37) + 1, fixed(1.0) + 255, fixed(2.0) - 1, fixed(7.9) + 3}) {
        SetUp();
        placeVoice(0, pingPong->sample, fixed(3.0), increment, 100, 100, true, 2);
        placeVoice(1, forward->sample, fixed(7.0), increment, 100, 100, false);
        std::vector<MixFrame> mix(5000);
        mixVoices(mix.data(), 5000);
        EXPECT_GE(int32_t(voices[0].position), -1);
        EXPECT_LT(int32_t(voices[0].position), 8);
    }
}

TEST_F(MixerTest, NoFramesChangeNothing) {
    auto pcm = makeSample(noise(50, 9), 0, 50, 4);
    placeVoice(0, pcm->sample, fixed(49.5), fixed(1.5), 63, 63, false);    // turns at once
    placeVoice(1, pcm->sample, fixed(10.0), fixed(0.3), 40, 0, false, 2);  // mid-ramp
    voices[1].rampFramesLeft = 60, voices[1].rampLeftTarget = 40, voices[1].leftRampStep = 0.01f;
    Voice before[voiceCount];
    std::memcpy(before, voices, sizeof voices);
    MixFrame mix{1.0f, 2.0f};
    for (int32_t frameCount : {0, -1, INT32_MIN}) {
        mixVoices(&mix, frameCount);
        EXPECT_EQ(0, std::memcmp(before, voices, sizeof voices)) << frameCount;
        EXPECT_EQ(mix.left, 1.0f);
        EXPECT_EQ(mix.right, 2.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// The fast paths (two frames per pass, integer interpolation, the silent skip, whole periods at
// once) against the plain mixer above, over spans of odd and even lengths and target changes.

struct ReferenceCase {
    const char* what;
    int sampleKind;  // index into the samples of the fixture below
    uint64_t position, increment;
    int32_t direction, leftVolume, rightVolume;
    int32_t levelVolume;  // the volume both levels start at; atTargets: no ramp to begin with
};
constexpr int32_t atTargets = -1;

class MixerMatchesPlainMixer : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        samples.clear();
        samples.push_back(makeSample(noise(64, 1), 16, 48, 2));     // 0: forward loop
        samples.push_back(makeSample(noise(48, 2), 0, 40, 4));      // 1: ping-pong from frame 0
        samples.push_back(makeSample(noise(300, 3), 0, 300, 1));    // 2: no loop
        samples.push_back(makeSample(noise(1, 4), 0, 1, 2));        // 3: one-frame loop
        samples.push_back(makeSample(noise(8, 5), 5, 3, 4));        // 4: short ping-pong
        samples.push_back(makeSample(noise(1000, 6), 0, 1000, 2));  // 5: long forward loop
    }
    std::vector<std::unique_ptr<OwnedSample>> samples;

    void place(int index, const ReferenceCase& c) {
        Voice& voice =
            placeVoice(index, samples[c.sampleKind]->sample, c.position, c.increment, c.leftVolume,
                       c.rightVolume, c.levelVolume == atTargets, c.direction);
        if (c.levelVolume != atTargets) voice.leftLevel = voice.rightLevel = c.levelVolume * 256;
    }

    // The ramp length at 48000 Hz, 139 frames, makes steps that are not a power of two apart.
    void setRate(int32_t rate) {
        mixRate = rate;
        rampLength = rate * 128 / 44100;
        rampLengthReciprocal = 1.0f / static_cast<float>(rampLength);
    }

    // Mixes a run of calls both ways and compares every frame and every voice after each call.
    void compareCalls(const char* what) {
        const int32_t spans[] = {1, 2, 3, 7, 8, 127, 884, 1001, 64, 5};
        Voice reference[voiceCount];
        std::memcpy(reference, voices, sizeof voices);
        uint32_t seed = 99;
        for (size_t call = 0; call < std::size(spans); call++) {
            const int32_t span = spans[call];
            std::vector<MixFrame> fast(span), plain(span);
            for (int32_t k = 0; k < span; k++) {
                seed = seed * 1664525u + 1013904223u;
                const float start =
                    k % 5 == 0 ? 0.0f : static_cast<float>(int32_t(seed) >> 16) / 3.0f;
                fast[k] = plain[k] = {start, -start};
            }
            mixVoices(fast.data(), span);
            referenceMixVoices(reference, plain.data(), span);
            for (int32_t k = 0; k < span; k++) {
                ASSERT_TRUE(sameFloat(fast[k].left, plain[k].left) &&
                            sameFloat(fast[k].right, plain[k].right))
                    << what << ": call " << call << " frame " << k << ": " << fast[k].left << " "
                    << plain[k].left << " / " << fast[k].right << " " << plain[k].right;
            }
            for (int i = 0; i < voiceCount; i++) {
                expectSameVoice(voices[i], reference[i], what);
                if (::testing::Test::HasFailure()) {
                    FAIL() << what << ": voice " << i << " after call " << call;
                }
            }
            // New targets mid-way through some ramps and after others.
            if (call == 2 || call == 6) {
                for (int i = 0; i < mixedVoiceCount; i++) {
                    for (Voice* v : {&voices[i], &reference[i]}) {
                        v->leftVolume = (v->leftVolume + 37) % 128;
                        v->rightVolume = v->rightVolume / 2;
                    }
                }
            }
        }
    }
};

// clang-format off
const ReferenceCase referenceCases[] = {
    {"forward, slow, odd fraction", 0, fixed(20.3), fixed(0.2) + 1, 1, 63, 40, atTargets},
    {"forward, fast, new note", 0, fixed(17.0), fixed(1.9) + 1, 1, 90, 127, 0},
    {"ping-pong from 0, odd step", 1, fixed(30.1), fixed(0.7) + 1, 1, 50, 60, 0},
    {"ping-pong turning exactly at 0", 1, fixed(2.0), fixed(1.0), 2, 80, 80, atTargets},
    {"ping-pong late turning point at 0", 1, 3 * (fixed(1.0) + 255) - 1, fixed(1.0) + 255, 2,
     70, 20, atTargets},
    {"no loop, ends on the way", 2, fixed(5.5), fixed(1.37) + 1, 1, 100, 10, atTargets},
    {"silent, odd step", 1, fixed(11.0), fixed(0.9) + 3, 2, 0, 0, atTargets},
    {"fading out to silence", 0, fixed(40.0), fixed(0.45) + 1, 1, 0, 0, 101},
    {"step beyond a short ping-pong loop", 4, fixed(6.0), fixed(13.3) + 1, 1, 60, 60, atTargets},
    {"one-frame forward loop", 3, 0, fixed(2.5), 1, 45, 45, 0},
    {"forward wrap just below 0", 5, fixed(1000.0) - 100, fixed(0.5), 1, 30, 99, atTargets},
    {"left only", 0, fixed(16.0), fixed(0.99) + 1, 1, 0, 90, 0},
    {"increment beyond 256 frames", 5, fixed(10.0), fixed(300.25), 1, 77, 77, atTargets},
    {"backward below a ping-pong loop", 4, fixed(1.0), fixed(0.6) + 1, 2, 40, 50, atTargets},
    {"tiny increment", 5, fixed(999.0), 100, 1, 40, 50, 127},
    {"crawling a unit below 0", 1, 0, 1, 2, 60, 30, atTargets},
};
// clang-format on

TEST_F(MixerMatchesPlainMixer, EachVoiceAlone) {
    for (int32_t rate : {44100, 48000}) {
        for (const ReferenceCase& c : referenceCases) {
            SetUp();
            setRate(rate);
            place(0, c);
            compareCalls(c.what);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(MixerMatchesPlainMixer, AllVoicesTogether) {
    setRate(48000);
    int index = 0;
    for (const ReferenceCase& c : referenceCases) place(index++ * 4, c);  // spread over 0..63
    place(63, referenceCases[1]);
    place(64, referenceCases[0]);  // beyond the mixed voices: left alone
    const Voice unmixed = voices[64];
    compareCalls("all voices");
    EXPECT_EQ(positionOf(voices[64]), positionOf(unmixed));
}

// ---------------------------------------------------------------------------------------------

TEST(ClipMixToPcm16, RoundsHalfToEvenAndClamps) {
    const struct {
        float value;
        int16_t expected;
        // clang-format off
    } cases[] = {
        {1.5f, 2},       {2.5f, 2},          {-0.5f, 0},         {-1.5f, -2},
        {40000.0f, 32767}, {-40000.0f, -32768}, {0.49999997f, 0}, {32767.5f, 32767},
        {-32768.5f, -32768}, {1e30f, 32767},  {-1e30f, -32768},  {INFINITY, 32767},
        {-INFINITY, -32768}, {-3.5f, -4},    {12345.0f, 12345},
    };
    // clang-format on
    const int32_t count = static_cast<int32_t>(std::size(cases));
    // Every frame count from 1 to all of them, so that each value passes through every lane and
    // through the leftover values at the end; left and right are two neighbouring cases.
    for (int32_t frames = 1; frames <= count; frames++) {
        for (int32_t first = 0; first + 1 < count; first++) {
            std::vector<MixFrame> mix(frames);
            std::vector<int16_t> pcm(2 * frames + 1, 99);
            for (int32_t k = 0; k < frames; k++) {
                mix[k] = {cases[(first + 2 * k) % count].value,
                          cases[(first + 2 * k + 1) % count].value};
            }
            clipMixToPcm16(pcm.data(), mix.data(), frames);
            for (int32_t k = 0; k < 2 * frames; k++) {
                ASSERT_EQ(pcm[k], cases[(first + k) % count].expected)
                    << "value " << cases[(first + k) % count].value << " at " << k << " of "
                    << frames;
            }
            EXPECT_EQ(pcm[2 * frames], 99);  // nothing written past the span
        }
    }
}

TEST(ClipMixToPcm16, NothingForEmptySpansOrNullPointers) {
    MixFrame mix{3.0f, 4.0f};
    int16_t pcm[2] = {99, 99};
    clipMixToPcm16(pcm, &mix, 0);
    clipMixToPcm16(pcm, &mix, -3);
    clipMixToPcm16(nullptr, &mix, 1);
    clipMixToPcm16(pcm, nullptr, 1);
    EXPECT_EQ(pcm[0], 99);
    EXPECT_EQ(pcm[1], 99);
}

}  // namespace
