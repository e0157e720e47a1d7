// Turns a channel into the parameters of its mixer voice, once per tick.
// Provides: updateVoice. Depends on: channel, voice, song.
#pragma once
#include "player/channel.h"

void updateVoice(Channel& channel, const Sample& sample, const Song& song);
