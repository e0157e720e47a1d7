// The voice update: note start with the partner hand-over, volume and pan gains, frequency and
// step, rewind.
#include <gtest/gtest.h>

#include <cstring>

#include "player/voice_update.h"

namespace {

constexpr int32_t fullFade = 65536;

class VoiceUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // As the audio open leaves them: idle, own index, step 1.
        for (int32_t i = 0; i < voiceCount; ++i) {
            voices[i] = Voice{};
            voices[i].index = i;
            voices[i].step = 1;
        }
        mixRate = 44100;
        song.globalVolume = 64;
        channel.voice = &voices[3];
        sample.length = 2000;
        sample.loopLength = 2000;
    }

    // A channel that plays at full volume, centred, with neutral envelopes.
    void setFullVolume() {
        channel.volume = 64;
        channel.panning = 128;
        channel.volumeEnvelopeState.value = 64;
        channel.panningEnvelopeState.value = 32;
        channel.fadeoutVolume = fullFade;
    }

    Song song{};
    Channel channel{};
    Sample sample{};
};

TEST_F(VoiceUpdate, FrequencyBecomesA32Dot32Step) {
    struct Case {
        bool linear;
        int32_t period, periodDelta;
        int32_t step;
        uint32_t stepFraction;
    } cases[] = {
        {true, 4608, 0, 0, 814485521},      // 8363 Hz
        {true, 3840, 0, 0, 1628971042},     // an octave up: 16726 Hz
        {true, 4608, 768, 0, 1628971042},   // a positive delta raises a linear pitch
        {true, 5376, 0, 0, 407194064},      // an octave down: 4181 Hz
        {true, 3652, 0, 0, 1930203102},     // 19819 Hz, one more than an exact 1/768 gives
        {true, 1601, 0, 2, 3699320584u},    // 126184 Hz, likewise
        {false, 1712, 0, 0, 814388129},     // 8362 Hz
        {false, 1712, 1712, 0, 407194064},  // a positive delta lowers an Amiga pitch
        {true, 100000, 0, 0, 9739154},      // far below 100 Hz: held at 100
        {false, -100, 0, 0, 9739154},       // a negative Amiga frequency: 100 Hz as well
        {false, 1, 0, 255, 4294869904u},    // 14317056 Hz: held just below 256 x the rate
        {true, -20000, 0, 255, 4294869904u},
    };
    for (const Case& c : cases) {
        song.flags = c.linear ? 1 : 0;
        channel.period = c.period;
        channel.periodDelta = c.periodDelta;
        channel.updateFlags = updateFrequency;
        updateVoice(channel, sample, song);
        EXPECT_EQ(voices[3].step, c.step) << "period " << c.period << " delta " << c.periodDelta;
        EXPECT_EQ(voices[3].stepFraction, c.stepFraction)
            << "period " << c.period << " delta " << c.periodDelta;
    }
}

TEST_F(VoiceUpdate, ZeroPeriodSumKeepsTheStep) {
    // clang-format off
    struct Case { bool linear; int32_t period, periodDelta; } cases[] = {
        {true, 0, 0}, {false, 0, 0}, {false, 100, -100}, {true, 100, -100},
    };
    // clang-format on
    for (const Case& c : cases) {
        song.flags = c.linear ? 1 : 0;
        voices[3].step = 7;
        voices[3].stepFraction = 99;
        channel.period = c.period;
        channel.periodDelta = c.periodDelta;
        channel.updateFlags = updateFrequency;
        updateVoice(channel, sample, song);
        EXPECT_EQ(voices[3].step, 7) << "period " << c.period << " delta " << c.periodDelta;
        EXPECT_EQ(voices[3].stepFraction, 99u);
        EXPECT_EQ(channel.updateFlags & updateFrequency, 0);
    }
}

TEST_F(VoiceUpdate, VolumeScalesToTheVoiceAndSplitsByPan) {
    // clang-format off
    struct Case {
        int32_t volume, volumeDelta, envelope, fade, globalVolume, pan;
        int32_t voiceVolume, left, right;
    } cases[] = {
        {64, 0, 64, fullFade, 64, 128, 127, 63, 63},
        {64, 0, 64, fullFade, 64, 0, 127, 0, 127},
        {64, 0, 64, fullFade, 64, 255, 127, 127, 0},
        {32, 0, 64, fullFade, 64, 128, 63, 31, 31},
        {60, -59, 64, fullFade, 64, 128, 1, 0, 0},         // tremolo's offset counts
        {60, 4, 64, fullFade, 64, 128, 127, 63, 63},
        {64, 0, 64, 32768, 64, 128, 63, 31, 31},            // halfway through the fade-out
        {64, 0, 32, fullFade, 32, 128, 31, 15, 15},
        {64, 0, 0, fullFade, 64, 128, 0, 0, 0},             // released without a volume envelope
        {0, 0, 0, 0, 64, 128, 0, 0, 0},                     // a channel that never saw an instrument
        {64, 0, 64, fullFade, 0, 128, 0, 0, 0},
        {255, 0, 64, fullFade, 64, 128, 508, 254, 253},    // set-volume above 64 is not capped
    };
    // clang-format on
    for (const Case& c : cases) {
        channel.volume = c.volume;
        channel.volumeDelta = c.volumeDelta;
        channel.volumeEnvelopeState.value = c.envelope;
        channel.fadeoutVolume = c.fade;
        song.globalVolume = c.globalVolume;
        voices[3].pan = c.pan;
        channel.updateFlags = updateVolume;
        updateVoice(channel, sample, song);
        EXPECT_EQ(voices[3].volume, c.voiceVolume) << "volume " << c.volume << " pan " << c.pan;
        EXPECT_EQ(voices[3].leftVolume, c.left) << "volume " << c.volume << " pan " << c.pan;
        EXPECT_EQ(voices[3].rightVolume, c.right) << "volume " << c.volume << " pan " << c.pan;
    }
}

TEST_F(VoiceUpdate, PanningEnvelopeMovesOnlyChannelsNearTheCentre) {
    // clang-format off
    struct Case { int32_t panning, envelope, pan, left, right; } cases[] = {
        {128, 64, 255, 127, 0},   // 256 clamped
        {128, 0, 0, 0, 127},
        {128, 32, 128, 63, 63},
        {160, 0, 64, 31, 95},     // a factor of 3
        {200, 0, 168, 83, 43},    // a factor of 1
        {32, 64, 64, 31, 95},     // 96 from the centre: still a factor of 1
        {31, 64, 31, 15, 111},    // 97 from the centre: the envelope has no effect
        {0, 64, 0, 0, 127},
        {255, 0, 255, 127, 0},
        {-40, 64, 0, 0, 127},     // slid past the edges by the volume column
        {300, 0, 255, 127, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        voices[3].volume = 127;
        channel.panning = c.panning;
        channel.panningEnvelopeState.value = c.envelope;
        channel.updateFlags = updatePanning;
        updateVoice(channel, sample, song);
        EXPECT_EQ(voices[3].pan, c.pan) << "panning " << c.panning << " envelope " << c.envelope;
        EXPECT_EQ(voices[3].leftVolume, c.left)
            << "panning " << c.panning << " envelope " << c.envelope;
        EXPECT_EQ(voices[3].rightVolume, c.right)
            << "panning " << c.panning << " envelope " << c.envelope;
    }
}

TEST_F(VoiceUpdate, NoteOnAnIdleVoiceStartsInPlace) {
    Voice& voice = voices[3];
    voice.startOffset = 512;
    voice.position = 77;
    voice.positionFraction = 5;
    voice.direction = 2;
    voice.leftLevel = voice.rightLevel = 1000;
    voice.rampFramesLeft = 40;
    channel.updateFlags = startNote;
    updateVoice(channel, sample, song);
    EXPECT_EQ(channel.voice, &voice);
    EXPECT_EQ(voice.sample, &sample);
    EXPECT_EQ(voice.position, 512u);
    EXPECT_EQ(voice.positionFraction, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.direction, 1);
    EXPECT_EQ(voice.leftLevel, 0);
    EXPECT_EQ(voice.rightLevel, 0);
    EXPECT_EQ(voice.rampFramesLeft, 0);
}

TEST_F(VoiceUpdate, StartOffsetBeyondTheLoopEndStartsAtZero) {
    // clang-format off
    struct Case { uint32_t startOffset, loopStart, loopLength, position; } cases[] = {
        {1000, 0, 2000, 1000}, {1999, 0, 2000, 1999}, {2000, 0, 2000, 0},
        {2999, 1000, 2000, 2999}, {3000, 1000, 2000, 0},
        {256, 0, 0, 0},                                    // an empty sample
    };
    // clang-format on
    for (const Case& c : cases) {
        voices[3] = Voice{};
        voices[3].index = 3;
        voices[3].startOffset = c.startOffset;
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        channel.updateFlags = startNote;
        updateVoice(channel, sample, song);
        EXPECT_EQ(voices[3].position, c.position) << "offset " << c.startOffset;
    }
}

TEST_F(VoiceUpdate, NoteOnASoundingVoiceMovesToThePartner) {
    Sample oldSample{};
    oldSample.length = oldSample.loopLength = 5000;
    Voice& old = voices[3];
    old.sample = &oldSample;
    old.position = 4000;
    old.startOffset = 256;  // set by a sample-offset effect on this row
    old.leftLevel = old.rightLevel = 63 * 256;
    old.volume = 127;
    old.leftVolume = old.rightVolume = 63;
    setFullVolume();
    channel.panning = 255;
    channel.updateFlags = startNote | updateVolume | updatePanning;
    updateVoice(channel, sample, song);

    ASSERT_EQ(channel.voice, &voices[35]);
    const Voice& partner = voices[35];
    EXPECT_EQ(partner.index, 35);
    EXPECT_EQ(partner.sample, &sample);
    EXPECT_EQ(partner.position, 256u);  // the offset travels with the copy
    EXPECT_EQ(partner.leftLevel, 0);
    EXPECT_EQ(partner.volume, 127);  // this tick's volume and pan reach the new voice
    EXPECT_EQ(partner.leftVolume, 127);
    EXPECT_EQ(partner.rightVolume, 0);
    // The old note keeps playing where it was and ramps to silence.
    EXPECT_EQ(old.index, 3);
    EXPECT_EQ(old.sample, &oldSample);
    EXPECT_EQ(old.position, 4000u);
    EXPECT_EQ(old.leftLevel, 63 * 256);
    EXPECT_EQ(old.volume, 0);
    EXPECT_EQ(old.leftVolume, 0);
    EXPECT_EQ(old.rightVolume, 0);

    // And back again from the upper voice.
    channel.updateFlags = startNote;
    updateVoice(channel, oldSample, song);
    ASSERT_EQ(channel.voice, &voices[3]);
    EXPECT_EQ(voices[3].index, 3);
    EXPECT_EQ(voices[3].sample, &oldSample);
    EXPECT_EQ(voices[35].sample, &sample);
    EXPECT_EQ(voices[35].leftVolume, 0);
}

TEST_F(VoiceUpdate, RewindRestartsTheSampleItPlays) {
    Voice& voice = voices[3];
    voice.sample = &sample;
    voice.position = 1500;
    voice.positionFraction = 123;
    voice.startOffset = 700;
    channel.updateFlags = rewindVoice;
    updateVoice(channel, sample, song);
    EXPECT_EQ(channel.voice, &voice);
    EXPECT_EQ(voice.sample, &sample);
    EXPECT_EQ(voice.position, 0u);
    EXPECT_EQ(voice.positionFraction, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
}

TEST_F(VoiceUpdate, NoFlagsTouchNothing) {
    setFullVolume();
    channel.period = 4608;
    song.flags = 1;
    Voice before = voices[3];
    channel.updateFlags = 0;
    updateVoice(channel, sample, song);
    EXPECT_EQ(0, std::memcmp(&before, &voices[3], sizeof(Voice)));
}

}  // namespace
