#!/usr/bin/env bash
# Pictures of the music for the README: data/sonogram.png and data/waveform.png, from the
# first 60 seconds of data/quietlanterns.xm as xmrender plays it. sox cuts the render to 60 s
# and draws the spectrogram; data/waveform_png.py draws the waveform from sox's cut.
# Usage: data/make_pictures.sh [BUILD_DIR]   (default build/; xmrender is built there if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -x "$build/xmrender" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j2 --target xmrender
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/xmrender" data/quietlanterns.xm -o "$work/song.wav" --seconds 60
sox "$work/song.wav" -n remix - trim 0 60 spectrogram -x 960 -y 320 -z 90 -w Hann \
  -t "quietLanterns, the first 60 seconds" -c "xmrender, 44100 Hz, left + right" \
  -o data/sonogram.png
sox "$work/song.wav" "$work/cut.wav" trim 0 60
python3 data/waveform_png.py "$work/cut.wav" data/waveform.png --width 960 --height 240
echo "wrote data/sonogram.png and data/waveform.png"
