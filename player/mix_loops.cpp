// The mixer's per-frame loops (see mix_loops.h). Each accumulator value is widened to double,
// gains value x gain in double and is rounded to single precision once when stored; the SSE2
// path does the same operations two lanes (left, right) at a time, so both paths give the
// same bits. Depends on: voice.
#include "player/mix_loops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Linear interpolation between the frame at the position's integer part and the next one,
// weighted by the top 31 fraction bits, times 2^31: below 2^48 in magnitude, so exact in both
// int64 and double.
inline int64_t interpolatedValue(const int16_t* data, uint64_t position) {
    const int16_t* frame = data + (position >> 32);
    const int64_t current = frame[0];
    const int64_t rise = frame[1] - frame[0];
    const int64_t weight = static_cast<uint32_t>(position) >> 1;
    return current * (int64_t{1} << 31) + weight * rise;
}

}  // namespace

#if defined(__SSE2__)

namespace {

// Lane 0 left, lane 1 right, as in a MixFrame.
inline __m128d gainPair(StereoGain gain) { return _mm_set_pd(gain.right, gain.left); }

inline void addFrame(MixFrame* frame, double value, __m128d gain) {
    __m128 stored = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame)));
    __m128d sum = _mm_add_pd(_mm_cvtps_pd(stored), _mm_mul_pd(_mm_set1_pd(value), gain));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame), _mm_castps_si128(_mm_cvtpd_ps(sum)));
}

}  // namespace

uint64_t mixSteadyFrames(MixFrame* destination, int32_t frameCount, const int16_t* data,
                         uint64_t position, uint64_t positionDelta, StereoGain gain) {
    const __m128d gains = gainPair(gain);
    MixFrame* frame = destination;
    MixFrame* const pairsEnd = destination + (frameCount & ~1);
    for (; frame != pairsEnd; frame += 2) {
        const double first = static_cast<double>(interpolatedValue(data, position));
        position += positionDelta;
        const double second = static_cast<double>(interpolatedValue(data, position));
        position += positionDelta;
        float* pair = &frame->left;
        __m128 stored = _mm_loadu_ps(pair);
        __m128d firstSum = _mm_add_pd(_mm_cvtps_pd(stored), _mm_mul_pd(_mm_set1_pd(first), gains));
        __m128d secondSum = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(stored, stored)),
                                       _mm_mul_pd(_mm_set1_pd(second), gains));
        _mm_storeu_ps(pair, _mm_movelh_ps(_mm_cvtpd_ps(firstSum), _mm_cvtpd_ps(secondSum)));
    }
    if (frameCount & 1) {
        addFrame(frame, static_cast<double>(interpolatedValue(data, position)), gains);
        position += positionDelta;
    }
    return position;
}

uint64_t mixRampFrames(MixFrame* destination, int32_t frameCount, const int16_t* data,
                       uint64_t position, uint64_t positionDelta, StereoGain& gain,
                       StereoGain gainStep) {
    __m128d gains = gainPair(gain);
    const __m128d steps = gainPair(gainStep);
    for (MixFrame* frame = destination; frame != destination + frameCount; ++frame) {
        addFrame(frame, static_cast<double>(interpolatedValue(data, position)), gains);
        position += positionDelta;
        gains = _mm_add_pd(gains, steps);
    }
    _mm_storel_pd(&gain.left, gains);
    _mm_storeh_pd(&gain.right, gains);
    return position;
}

#else  // plain scalar code, same operations

namespace {

inline void addFrame(MixFrame* frame, double value, StereoGain gain) {
    frame->left = static_cast<float>(static_cast<double>(frame->left) + value * gain.left);
    frame->right = static_cast<float>(static_cast<double>(frame->right) + value * gain.right);
}

}  // namespace

uint64_t mixSteadyFrames(MixFrame* destination, int32_t frameCount, const int16_t* data,
                         uint64_t position, uint64_t positionDelta, StereoGain gain) {
    MixFrame* frame = destination;
    MixFrame* const pairsEnd = destination + (frameCount & ~1);
    for (; frame != pairsEnd; frame += 2) {
        const double first = static_cast<double>(interpolatedValue(data, position));
        position += positionDelta;
        const double second = static_cast<double>(interpolatedValue(data, position));
        position += positionDelta;
        addFrame(frame, first, gain);
        addFrame(frame + 1, second, gain);
    }
    if (frameCount & 1) {
        addFrame(frame, static_cast<double>(interpolatedValue(data, position)), gain);
        position += positionDelta;
    }
    return position;
}

uint64_t mixRampFrames(MixFrame* destination, int32_t frameCount, const int16_t* data,
                       uint64_t position, uint64_t positionDelta, StereoGain& gain,
                       StereoGain gainStep) {
    StereoGain gains = gain;
    for (MixFrame* frame = destination; frame != destination + frameCount; ++frame) {
        addFrame(frame, static_cast<double>(interpolatedValue(data, position)), gains);
        position += positionDelta;
        gains.left += gainStep.left;
        gains.right += gainStep.right;
    }
    gain = gains;
    return position;
}

#endif
