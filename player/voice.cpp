// The voice table and the output constants the voices are mixed at.
#include "player/voice.h"

Voice voices[voiceCount];
int32_t mixRate;
int32_t rampLength;
float rampLengthReciprocal;
