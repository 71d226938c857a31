#!/usr/bin/env bash
# Whole runs as processes, interleaved on one core, and their peak memory; then the numpy peer.
#
#   bench/process_bench.sh BUILD_DIR [CORE] [RUNS]
#
# BEFORE=path/to/another/torvanew adds that program's runs to each table, for a before and after.
# Needs the benchmarks built (cmake -DTORVANEW_BENCHMARKS=ON: build/bench/interleave), python3,
# and for the peer python3-numpy. The working folder is a fresh one in /dev/shm (tmpfs).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: process_bench.sh BUILD_DIR [CORE] [RUNS]}" && pwd)"
core="${2:-9}"
runs="${3:-500}"
program="$build/src/run/torvanew"
timer="$build/bench/interleave"

dir="$(mktemp -d /dev/shm/torvanew-bench-XXXXXX)"
trap 'rm -rf "$dir"' EXIT
python3 "$here/triclinic_dataset.py" "$dir" >/dev/null
# Runs of 50 and 200 data sets in one process: "another data set? y" after each but the last.
python3 - "$dir" <<'EOF'
import sys
d = sys.argv[1]
for n in (50, 200):
    with open("%s/batch%d.answers" % (d, n), "w") as f:
        f.write("\n\nn\n1\ny\n" * (n - 1) + "\n\nn\n1\nn\n")
EOF
cp "$program" "$dir/torvanew"
before=()
before50=()
if [ -n "${BEFORE:-}" ]; then
  cp "$BEFORE" "$dir/before"
  before=(before-automatic=answers:./before before-banner=fail.answers:./before)
  before50=(before-one=answers:./before before-fifty=batch50.answers:./before)
fi
cd "$dir"

echo "== whole runs (cores: $(nproc), pinned to core $core, $(date -u +%F))"
taskset -c "$core" "$timer" -n "$runs" \
  true=/dev/null:/bin/true \
  automatic=answers:./torvanew \
  banner=fail.answers:./torvanew \
  cell-alone=one.answers:./torvanew \
  refused=ref.answers:./torvanew "${before[@]}"

echo "== one data set against fifty in one process: each further one costs (t50 - t1) / 49"
table=$(taskset -c "$core" "$timer" -n "$((runs / 5))" one=answers:./torvanew fifty=batch50.answers:./torvanew "${before50[@]}")
echo "$table"
echo "$table" | awk '$1 == "one" {t1 = $2} $1 == "fifty" {t50 = $2}
  $1 == "before-one" {b1 = $2} $1 == "before-fifty" {b50 = $2}
  END {printf "each further data set: %.4f ms\n", (t50 - t1) / 49
       if (b50) printf "each further data set, before: %.4f ms\n", (b50 - b1) / 49}'

echo "== peak memory (/usr/bin/time -v, maximum resident set size)"
for run in fail.answers answers batch200.answers; do
  kb=$(/usr/bin/time -v ./torvanew <"$run" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  echo "$run: $kb kB"
done

python="${PYTHON:-python3}"
if "$python" -c "import numpy" 2>/dev/null; then
  echo "== numpy peer, the same nine fits in one process"
  taskset -c "$core" "$python" "$here/numpy_peer.py" TORVA.TVA 20
fi
