#!/usr/bin/env bash
# Median milliseconds per frame of each scene at 800 x 600 on Mesa's software renderer, taken
# from `capture --timing` over the show (drawFrame plus glFinish), on the machine as it is and
# again with every core kept busy by spinning processes of this script's own. Beside them, from
# build/scene_parts_bench: the plain plasma without texts, and for one blob frame of 15,383
# sprites the whole frame, its sprites drawn in one call from ready arrays (the renderer's fill
# floor) and drawn one matrix at a time.
#   bench/scene_speed.sh [--build DIR] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
seconds=52
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: bench/scene_speed.sh [--build DIR] [--seconds S]" >&2; exit 2 ;;
  esac
done
scratch=$(mktemp -d)
spinners=()
stop_spinning() { for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done; spinners=(); }
trap 'stop_spinning; rm -rf "$scratch"' EXIT

measure() { # label
  "$build/capture" --seconds "$seconds" --timing "$scratch/$1.csv"
  "$build/scene_parts_bench" --benchmark_filter='plasmaFrame|cloudFillFloor|blobSceneFrame|cloudOneByOne' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | grep '_median' > "$scratch/$1.parts.csv"
}

measure idle
for _ in $(seq "$(nproc)"); do (while :; do :; done) & spinners+=($!); done
measure loaded
stop_spinning

python3 - "$scratch" <<'PY'
import csv, statistics, sys
scratch = sys.argv[1]
def scenes(label):
    times = {}
    for frame, scene, ms in csv.reader(open(f"{scratch}/{label}.csv")):
        times.setdefault(scene, []).append(float(ms))
    return {scene: statistics.median(v) for scene, v in times.items()}
def parts(label):
    out = {}
    for row in csv.reader(open(f"{scratch}/{label}.parts.csv")):
        name = row[0].split('/')[0]
        out[name] = float(row[2]) / 1e6 if row[4] == 'ns' else float(row[2])
    return out
idle, loaded = scenes("idle"), scenes("loaded")
idleParts, loadedParts = parts("idle"), parts("loaded")
print(f"{'scene':<12}{'idle ms':>10}{'loaded ms':>11}")
for scene in ["rows1", "rows2", "rows3", "blob", "closing", "none"]:
    if scene in idle:
        print(f"{scene:<12}{idle[scene]:>10.1f}{loaded.get(scene, float('nan')):>11.1f}")
for name, label in [("plasmaFrame", "plain plasma"), ("blobSceneFrame", "blob frame"),
                    ("cloudFillFloor", "  its floor"), ("cloudOneByOne", "  one by one")]:
    print(f"{label:<12}{idleParts[name]:>10.1f}{loadedParts[name]:>11.1f}")
for mode, s, p in [("idle", idle, idleParts), ("loaded", loaded, loadedParts)]:
    rows = max(s.get(k, 0) for k in ("rows1", "rows2", "rows3"))
    print(f"{mode}: slowest word rows / plain plasma = {rows / p['plasmaFrame']:.2f}, "
          f"blob frame / its floor = {p['blobSceneFrame'] / p['cloudFillFloor']:.3f}")
PY
