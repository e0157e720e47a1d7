// The voice mixer: voices 0..63 added into the float stereo accumulator, each voice in segments
// that end at the loop's turning point or at the end of a gain ramp, and the accumulator rounded
// into 16-bit PCM. Provides: mixVoices, clipMixToPcm16. Depends on: voice, song (Sample),
// mix_loops.
#include "player/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "player/mix_loops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float gainPerVolume = 1.0f / 255.0f;  // rounded once, to single precision
constexpr double levelPerScaledGain = 255.0 * 256.0 / interpolationScale;  // to 8.8 levels
constexpr uint64_t fractionLowBit = 1;
constexpr uint64_t fractionMask = 0xFFFFFFFFu;
constexpr uint32_t nearDistanceFrames = 1u << 24;  // beyond this the 24.24 distance overflows

// The segment's ramp: frames still to go and per-frame gain steps (0 frames: steady gains).
struct Ramp {
    int32_t frames;   // output frames left in the ramp; 0 without one
    float leftStep;   // left gain change per output frame
    float rightStep;  // right gain change per output frame
};

// Positions are 32.32 numbers in one uint64 whose integer part is signed: after a wrap or turn
// at a loop starting at frame 0 a position may lie a fraction below frame 0.
inline uint64_t framePosition(int64_t frame) { return static_cast<uint64_t>(frame) << 32; }
inline int64_t integerPart(uint64_t position) {
    return static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
}

// Output frames, rounded up, for a voice to cover distance (32.32, above 0) at increment per
// frame. The count is taken at reduced precision, the 24.24 distance over the 8.24 increment,
// and that rounding decides on which frame a loop turns, so it stays. It needs an increment
// below 256 frames (larger ones lose their top bits or divide by 0), a distance below 2^24
// frames, and an increment of at least 2^-16 frame, below which the cut fraction bits could
// carry the voice past the turning point; the rest take the exact quotient.
uint64_t framesToTurningPoint(uint64_t distance, uint64_t increment) {
    const uint64_t reducedIncrement = increment >> 8;
    if ((distance >> 32) < nearDistanceFrames && reducedIncrement >= 256 &&
        reducedIncrement <= UINT32_MAX) {
        const uint64_t reducedDistance = distance >> 8;
        const uint32_t divisor = static_cast<uint32_t>(reducedIncrement);
        return reducedDistance / divisor + (reducedDistance % divisor != 0);
    }
    if (increment == 0) return UINT64_MAX;
    return distance / increment + (distance % increment != 0);
}

// Continues the running ramp while its targets hold, else plans a new one from the levels
// reached; the plan is kept in the voice for the next segment.
Ramp planRamp(Voice& voice) {
    if (voice.rampFramesLeft != 0 && voice.leftVolume == voice.rampLeftTarget &&
        voice.rightVolume == voice.rampRightTarget) {
        return {voice.rampFramesLeft, voice.leftRampStep, voice.rightRampStep};
    }
    Ramp ramp{0, 0.0f, 0.0f};
    voice.rampLeftTarget = voice.leftVolume;
    voice.rampRightTarget = voice.rightVolume;
    const int32_t leftChange = voice.leftVolume - (voice.leftLevel >> 8);
    const int32_t rightChange = voice.rightVolume - (voice.rightLevel >> 8);
    if (leftChange != 0) {
        ramp.leftStep = static_cast<float>(leftChange) * gainPerVolume * rampLengthReciprocal;
        ramp.frames = rampLength;
    }
    if (rightChange != 0) {
        ramp.rightStep = static_cast<float>(rightChange) * gainPerVolume * rampLengthReciprocal;
        ramp.frames = rampLength;
    }
    voice.leftRampStep = ramp.leftStep;
    voice.rightRampStep = ramp.rightStep;
    voice.rampFramesLeft = ramp.frames;
    return ramp;
}

// Mixes one segment and returns the position after it. Every frame clears the fraction's low
// bit before stepping, so from the cleared start the frames lie a constant delta apart; a
// silent voice only needs that delta times the frame count.
uint64_t mixSegment(MixFrame* out, int32_t frames, const int16_t* data, uint64_t position,
                    uint64_t increment, bool forward, const Ramp& ramp, bool silent,
                    StereoGain& gain, StereoGain gainStep) {
    if (frames == 0) return position;
    const uint64_t oddUnit = increment & fractionLowBit;
    const uint64_t delta = forward ? increment - oddUnit : 0 - (increment + oddUnit);
    const uint64_t cleared = position & ~fractionLowBit;
    const uint64_t after = cleared + static_cast<uint64_t>(frames) * delta + oddUnit;
    if (silent) return after;

    // The run of frames positioned a fraction below frame 0 (integer part -1) reads frame 0 as
    // both interpolation points; there is no frame before it. Going forward that can only be
    // the first frames, going backward (the rounding of the turning point) the last ones.
    int64_t heldFirst = frames;
    int64_t heldEnd = frames;
    if (forward && static_cast<int64_t>(cleared) < 0) {
        const uint64_t belowZero = 0 - cleared;
        heldFirst = 0;
        if (delta != 0) heldEnd = std::min<uint64_t>(frames, (belowZero + delta - 1) / delta);
    } else if (!forward) {
        const uint64_t back = 0 - delta;
        if (static_cast<int64_t>(cleared) < 0) {
            heldFirst = 0;
        } else if (back != 0) {
            heldFirst = std::min<uint64_t>(frames, cleared / back + 1);
        }
    }

    const int16_t firstFrame = heldEnd > heldFirst ? data[0] : int16_t{0};
    const int16_t held[2] = {firstFrame, firstFrame};
    auto run = [&](int64_t count, const int16_t* runData, uint64_t runPosition, uint64_t runDelta) {
        if (count <= 0) return;
        if (ramp.frames != 0) {
            mixRampFrames(out, static_cast<int32_t>(count), runData, runPosition, runDelta, gain,
                          gainStep);
        } else {
            mixSteadyFrames(out, static_cast<int32_t>(count), runData, runPosition, runDelta, gain);
        }
        out += count;
    };
    run(heldFirst, data, cleared, delta);
    run(heldEnd - heldFirst, held, 0, 0);
    run(frames - heldEnd, data, cleared + static_cast<uint64_t>(heldEnd) * delta, delta);
    return after;
}

// The voice has reached or passed its turning point: wrap, reflect, or stop (returns false).
bool turnAtLoop(const Sample& sample, uint64_t& position, int32_t& direction) {
    // A loop of no frames cannot be wrapped or reflected; such a sample just ends.
    if (sample.loopLength == 0) return false;
    const int64_t loopFrames = sample.loopLength;
    const int64_t startFrame = sample.loopStart;
    const int64_t endFrame = startFrame + loopFrames;
    if (sample.loopType & forwardLoop) {
        // Subtract the loop length once, and again while still at or beyond the end.
        const int64_t frame = integerPart(position);
        const int64_t wraps = frame >= endFrame ? (frame - endFrame) / loopFrames + 1 : 1;
        position = framePosition(frame - wraps * loopFrames) | (position & fractionMask);
        return true;
    }
    if (sample.loopType & pingPongLoop) {
        // Reflections alternate between p -> 2 end - p - 2^-32 and p -> 2 start - p - 2^-32 until
        // the position is inside the loop; a pair of them moves it by one period, so whole
        // periods are taken in one step and at most two reflections remain.
        const uint64_t loopStart = framePosition(startFrame);
        const uint64_t loopEnd = framePosition(endFrame);
        const uint64_t period = 2 * (loopEnd - loopStart);
        if (direction == 1) {
            const uint64_t beyondEnd = position - loopEnd;
            if (static_cast<int64_t>(beyondEnd) >= 0 && beyondEnd >= period) {
                position -= beyondEnd / period * period;
            }
            const uint64_t mirrored = 2 * loopEnd - position - 1;
            if (integerPart(mirrored) >= startFrame) {
                position = mirrored;
                direction = 2;
            } else {
                position -= period;
                direction = 1;
            }
        } else {
            const uint64_t shortfall = loopStart - period - position;
            if (static_cast<int64_t>(shortfall) > 0) {
                position += (shortfall + period - 1) / period * period;
            }
            const uint64_t mirrored = 2 * loopStart - position - 1;
            if (integerPart(mirrored) < endFrame) {
                position = mirrored;
                direction = 1;
            } else {
                position += period;
                direction = 2;
            }
        }
        return true;
    }
    return false;
}

void mixVoice(Voice& voice, MixFrame* destination, int32_t frameCount) {
    const Sample& sample = *voice.sample;
    const uint64_t loopStart = framePosition(sample.loopStart);
    const uint64_t loopEnd = framePosition(int64_t{sample.loopStart} + sample.loopLength);
    const uint64_t increment =
        (static_cast<uint64_t>(static_cast<uint32_t>(voice.step)) << 32) | voice.stepFraction;
    uint64_t position = (static_cast<uint64_t>(voice.position) << 32) | voice.positionFraction;
    int32_t direction = voice.direction;
    MixFrame* out = destination;
    int32_t remaining = frameCount;
    bool sounding = true;

    while (remaining > 0) {
        const bool forward = direction == 1;
        int32_t frames = remaining;
        // A position already at or past its turning point (moved there by the voice update) has
        // 0 frames to go and turns at once instead of running off the loop.
        const int64_t distance =
            static_cast<int64_t>(forward ? loopEnd - position : position - loopStart);
        const uint64_t framesToTurn =
            distance > 0 ? framesToTurningPoint(static_cast<uint64_t>(distance), increment) : 0;
        const bool turning = framesToTurn <= static_cast<uint64_t>(frames);
        if (turning) frames = static_cast<int32_t>(framesToTurn);

        const Ramp ramp = planRamp(voice);
        const int32_t plannedFrames = frames;
        if (ramp.frames != 0 && frames > ramp.frames) frames = ramp.frames;

        StereoGain gain;
        StereoGain gainStep{0.0, 0.0};
        if (ramp.frames == 0) {
            gain.left = static_cast<float>(voice.leftVolume) * gainPerVolume * interpolationScale;
            gain.right = static_cast<float>(voice.rightVolume) * gainPerVolume * interpolationScale;
        } else {
            const float leftStart =
                static_cast<float>(voice.leftLevel / 256.0 * static_cast<double>(gainPerVolume));
            const float rightStart =
                static_cast<float>(voice.rightLevel / 256.0 * static_cast<double>(gainPerVolume));
            gain = {leftStart * interpolationScale, rightStart * interpolationScale};
            gainStep = {ramp.leftStep * interpolationScale, ramp.rightStep * interpolationScale};
        }
        const bool silent = ramp.frames == 0 && voice.leftVolume == 0 && voice.rightVolume == 0;
        position = mixSegment(out, frames, sample.data, position, increment, forward, ramp, silent,
                              gain, gainStep);
        out += frames;
        remaining -= frames;

        if (ramp.frames != 0) {
            voice.leftLevel = static_cast<int32_t>(std::nearbyint(gain.left * levelPerScaledGain));
            voice.rightLevel =
                static_cast<int32_t>(std::nearbyint(gain.right * levelPerScaledGain));
            voice.rampFramesLeft -= frames;
            if (voice.rampFramesLeft == 0) {
                voice.leftRampStep = 0.0f;
                voice.rightRampStep = 0.0f;
                voice.leftLevel = voice.leftVolume * 256;
                voice.rightLevel = voice.rightVolume * 256;
                // Cut short by the ramp's end, the turning point is still ahead.
                if (frames < plannedFrames) continue;
            }
        }
        if (!turning) break;
        if (!turnAtLoop(sample, position, direction)) {
            sounding = false;
            break;
        }
    }

    if (sounding) {
        voice.position = static_cast<uint32_t>(position >> 32);
        voice.positionFraction = static_cast<uint32_t>(position);
        voice.direction = direction;
    } else {
        voice.sample = nullptr;
        voice.position = 0;
        voice.positionFraction = 0;
    }
}

#if defined(__SSE2__)
// Eight values: round half to even (the default rounding of the conversion), clamp, narrow.
// Only the top needs an explicit clamp: the conversion turns anything below int32 into its
// lowest value, which the saturating narrowing takes to -32768.
inline void clipEight(int16_t* destination, const float* source) {
    const __m128 top = _mm_set1_ps(32767.0f);
    const __m128i low = _mm_cvtps_epi32(_mm_min_ps(_mm_loadu_ps(source), top));
    const __m128i high = _mm_cvtps_epi32(_mm_min_ps(_mm_loadu_ps(source + 4), top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_packs_epi32(low, high));
}
#else
inline int16_t clipValue(float value) {
    if (!(value < 32767.0f)) return 32767;
    if (value <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrint(value));
}
#endif

}  // namespace

void mixVoices(MixFrame* destination, int32_t frameCount) {
    if (frameCount < 1 || destination == nullptr) return;
    for (int32_t index = 0; index < mixedVoiceCount; ++index) {
        Voice& voice = voices[index];
        if (voice.sample == nullptr) continue;
        if (voice.sample->data == nullptr) {
            // No frames to read (an empty sample): it ends at once, wherever its position, after
            // its one empty segment has planned the ramp (the levels it would store are those it
            // has, so the plan is all that changes).
            planRamp(voice);
            voice.sample = nullptr;
            voice.position = 0;
            voice.positionFraction = 0;
            continue;
        }
        mixVoice(voice, destination, frameCount);
    }
}

void clipMixToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount) {
    if (frameCount <= 0 || destination == nullptr || source == nullptr) return;
    const float* values = &source->left;
    const int64_t valueCount = int64_t{frameCount} * 2;
#if defined(__SSE2__)
    int64_t done = 0;
    for (; done + 8 <= valueCount; done += 8) clipEight(destination + done, values + done);
    if (done < valueCount) {
        // The tail goes through the same instructions, from a padded copy.
        float tail[8] = {};
        int16_t clipped[8];
        for (int64_t i = done; i < valueCount; ++i) tail[i - done] = values[i];
        clipEight(clipped, tail);
        for (int64_t i = done; i < valueCount; ++i) destination[i] = clipped[i - done];
    }
#else
    for (int64_t i = 0; i < valueCount; ++i) destination[i] = clipValue(values[i]);
#endif
}
