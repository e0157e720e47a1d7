// Turns a channel's pitch, volume and panning into its mixer voice, with the hand-over of a
// restarted note to the partner voice.
// Provides: updateVoice. Depends on: channel, voice (voices, mixRate), song.
#include "player/voice_update.h"

#include <cmath>

namespace {

// 255 x 2^-35: volume x envelope x fade-out x global volume onto the voice's 0..127 scale.
constexpr float volumeScale = 7.4214768e-9f;
static_assert(static_cast<double>(volumeScale) == 255.0 / 34359738368.0);
// Linear table: 8363 Hz at period 4608, one octave per 768 units.
constexpr float linearMiddlePeriod = 4608.0f;
constexpr float linearOctaveReciprocal = 0.0013020834f;  // 1/768 in single precision
constexpr int32_t linearMiddleFrequency = 8363;
// Amiga table: frequency = this / period (1712 gives 8362 Hz).
constexpr int32_t amigaClock = 14317056;
constexpr int32_t lowestFrequency = 100;  // Hz; keeps every sounding voice moving
// Voices 0..31 pair with 32..63.
constexpr int32_t partnerDistance = 32;

// Truncation toward zero that saturates instead of leaving the int32 range.
int32_t truncateSaturating(double value) {
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Gives the channel the partner of its sounding voice, so that the old note ramps out there.
void handOverToPartner(Channel& channel) {
    Voice& old = *channel.voice;
    int32_t partner =
        old.index < partnerDistance ? old.index + partnerDistance : old.index - partnerDistance;
    if (partner < 0 || partner >= voiceCount) return;  // a corrupt index: restart in place
    Voice& copy = voices[partner];
    copy = old;
    copy.index = partner;
    old.volume = 0;
    old.leftVolume = 0;
    old.rightVolume = 0;
    channel.voice = &copy;
}

void startNoteOnVoice(Channel& channel, const Sample& sample) {
    if (channel.voice->sample != nullptr) handOverToPartner(channel);
    Voice& voice = *channel.voice;
    voice.sample = &sample;
    uint64_t loopEnd = static_cast<uint64_t>(sample.loopStart) + sample.loopLength;
    if (voice.startOffset >= loopEnd) voice.startOffset = 0;
    voice.positionFraction = 0;
    voice.position = voice.startOffset;
    voice.direction = 1;
    voice.startOffset = 0;
    // Every note fades in from silence.
    voice.leftLevel = 0;
    voice.rightLevel = 0;
    voice.rampFramesLeft = 0;
}

void setGains(Voice& voice) {
    int64_t volume = voice.volume;
    int64_t pan = voice.pan;
    voice.leftVolume = static_cast<int32_t>(volume * pan / 255);
    voice.rightVolume = static_cast<int32_t>((255 - pan) * volume / 255);
}

void updateVolumeOfVoice(const Channel& channel, const Song& song) {
    Voice& voice = *channel.voice;
    int64_t volume = static_cast<int64_t>(channel.volume) + channel.volumeDelta;
    // Integer factors, exact in double; the product goes left to right with the scale last.
    double gain = static_cast<double>(volume) * channel.volumeEnvelopeState.value *
                  channel.fadeoutVolume * song.globalVolume * static_cast<double>(volumeScale);
    voice.volume = truncateSaturating(gain);
    setGains(voice);
}

void updatePanningOfVoice(const Channel& channel) {
    Voice& voice = *channel.voice;
    int64_t panning = channel.panning;
    int64_t distance = panning < 128 ? 128 - panning : panning - 128;
    // The quotient comes first: channels panned 97 or more from the centre ignore the envelope.
    int64_t envelopeFactor = (128 - distance) / 32;
    int64_t pan =
        envelopeFactor * (static_cast<int64_t>(channel.panningEnvelopeState.value) - 32) + panning;
    voice.pan = static_cast<int32_t>(pan < 0 ? 0 : pan > 255 ? 255 : pan);
    setGains(voice);
}

int32_t frequencyOf(const Channel& channel, const Song& song) {
    if (song.flags & linearFrequencyTable) {
        double octaves =
            (static_cast<double>(linearMiddlePeriod) - channel.period + channel.periodDelta) *
            static_cast<double>(linearOctaveReciprocal);
        return truncateSaturating(linearMiddleFrequency * std::pow(2.0, octaves));
    }
    // Wraps like the zero test before it; a zero sum never gets here.
    int32_t period = static_cast<int32_t>(static_cast<uint32_t>(channel.period) +
                                          static_cast<uint32_t>(channel.periodDelta));
    return amigaClock / period;
}

void updateFrequencyOfVoice(const Channel& channel, const Song& song) {
    if (mixRate <= 0) return;  // no output rate yet: nothing to step at
    int64_t frequency = frequencyOf(channel, song);
    if (frequency < lowestFrequency) frequency = lowestFrequency;
    // The mixer divides 8.24 distances by the step, so its integer part must stay below 256.
    int64_t highestFrequency = 256 * static_cast<int64_t>(mixRate) - 1;
    if (frequency > highestFrequency) frequency = highestFrequency;
    uint64_t rate = static_cast<uint64_t>(mixRate);
    uint64_t hz = static_cast<uint64_t>(frequency);
    Voice& voice = *channel.voice;
    voice.step = static_cast<int32_t>(hz / rate);
    voice.stepFraction = static_cast<uint32_t>(((hz % rate) << 32) / rate);
}

}  // namespace

void updateVoice(Channel& channel, const Sample& sample, const Song& song) {
    if (channel.voice == nullptr) return;  // a channel playback start has not set up
    if (static_cast<uint32_t>(channel.period) + static_cast<uint32_t>(channel.periodDelta) == 0)
        channel.updateFlags &= ~updateFrequency;

    // Volume before panning: a tick that changes both ends with the new pan and the new volume.
    if (channel.updateFlags & startNote) startNoteOnVoice(channel, sample);
    if (channel.updateFlags & updateVolume) updateVolumeOfVoice(channel, song);
    if (channel.updateFlags & updatePanning) updatePanningOfVoice(channel);
    if (channel.updateFlags & updateFrequency) updateFrequencyOfVoice(channel, song);
    if (channel.updateFlags & rewindVoice) {
        Voice& voice = *channel.voice;
        voice.positionFraction = 0;
        voice.position = 0;
        voice.startOffset = 0;
    }
}
