#!/usr/bin/env bash
# Render speed of xmrender beside the general-purpose XM players openmpt123 and xmp (Debian
# packages, run as black boxes): each renders the generated 16- and 32-channel benchmark modules
# for the same length to a WAV file at 44100 Hz with linear interpolation, and the CPU time
# (user + system) of every run is summed. The runs are interleaved round by round, in a rotating
# order, because only figures measured side by side hold on a shared, noisy machine.
#
# Usage: bench/peers.sh [BUILD_DIR] [ROUNDS]    (defaults: build, 5)
# Prints per module the real-time factor of each program (seconds of audio per CPU second) and
# how many times faster xmrender is than each peer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
seconds=60
rate=44100
xmrender=$build/xmrender

[ -x "$xmrender" ] || { echo "peers: no $xmrender (build the xmrender target first)" >&2; exit 1; }
for program in openmpt123 xmp python3; do
  command -v "$program" >/dev/null || { echo "peers: $program is missing (scripts/setup installs it)" >&2; exit 1; }
done
case $rounds in '' | *[!0-9]* | 0) echo "peers: ROUNDS must be a positive whole number" >&2; exit 2 ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_bench_modules.py" "$work"

# One render of module by program into a scratch WAV file.
render() { # module program
  local module=$work/$1 out=$work/out.wav
  case $2 in
    xmrender) "$xmrender" --quiet "$module" -o "$out" --seconds "$seconds" --rate "$rate" ;;
    openmpt123) openmpt123 --batch --quiet --no-progress --force --samplerate "$rate" --no-float \
                  --dither 0 --filter 2 --end-time "$seconds" -o "$out" "$module" ;;
    xmp) xmp --quiet --interpolation linear --frequency "$rate" --time "$seconds" -o "$out" "$module" ;;
  esac
}

# CPU seconds (user + system) of one render; stops the script when the render fails.
cpu_seconds() { # module program
  local TIMEFORMAT='%3U %3S' times
  if ! times=$( { time render "$1" "$2" >/dev/null 2>"$work/stderr"; } 2>&1 ); then
    echo "peers: $2 failed on $1:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  awk -v t="$times" 'BEGIN { split(t, part, " "); printf "%.3f\n", part[1] + part[2] }'
}

programs=(xmrender openmpt123 xmp)
modules=(bench16.xm bench32.xm)
declare -A total
for module in "${modules[@]}"; do
  for program in "${programs[@]}"; do total[$module,$program]=0; done
done

for ((round = 0; round < rounds; round++)); do
  for module in "${modules[@]}"; do
    for ((k = 0; k < ${#programs[@]}; k++)); do
      program=${programs[(k + round) % ${#programs[@]}]}
      spent=$(cpu_seconds "$module" "$program")
      total[$module,$program]=$(awk -v a="${total[$module,$program]}" -v b="$spent" 'BEGIN { printf "%.3f", a + b }')
    done
  done
done

echo "CPU time of $rounds renders of $seconds s at $rate Hz per program (user + system)"
printf '%-11s %-11s %10s %12s %14s\n' module program "cpu s" "x realtime" "xmrender is"
for module in "${modules[@]}"; do
  ours=${total[$module,xmrender]}
  for program in "${programs[@]}"; do
    spent=${total[$module,$program]}
    awk -v m="$module" -v p="$program" -v s="$spent" -v o="$ours" -v n="$rounds" -v len="$seconds" 'BEGIN {
      factor = s > 0 ? n * len / s : 0
      ratio = (p == "xmrender") ? "" : sprintf("%.2fx faster", o > 0 ? s / o : 0)
      printf "%-11s %-11s %10.3f %12.0f %14s\n", m, p, s, factor, ratio
    }'
  done
done
