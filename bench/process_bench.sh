#!/usr/bin/env bash
# Whole runs as processes, interleaved on one core, and their peak memory; the refinements in
# process and LAPACK's dgelsd in the same round; the numpy peer; the Python module. One round of the
# performance figures of the README:
#
#   bench/process_bench.sh BUILD_DIR [CORE] [RUNS]
#
# BEFORE=path/to/another/torvanew adds that program's runs to the tables of whole runs, for a
# before and after. Needs the benchmarks built (cmake -DTORVANEW_BENCHMARKS=ON: build/bench/
# interleave, refine_bench, lsq_bench with LAPACK), python3, /usr/bin/time, and for the peer
# python3-numpy. The working folder is a fresh one in /dev/shm (tmpfs).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: process_bench.sh BUILD_DIR [CORE] [RUNS]}" && pwd)"
core="${2:-9}"
runs="${3:-500}"
program="$build/src/run/torvanew"
timer="$build/bench/interleave"
python="${PYTHON:-python3}"
pin=(taskset -c "$core")

dir="$(mktemp -d /dev/shm/torvanew-bench-XXXXXX)"
trap 'rm -rf "$dir"' EXIT
"$python" "$here/triclinic_dataset.py" "$dir" >/dev/null
# Runs of 50 and 200 data sets in one dialog: "another data set? y" after each but the last.
"$python" - "$dir" <<'EOF'
import sys
d = sys.argv[1]
for n in (50, 200):
    with open("%s/batch%d.answers" % (d, n), "w") as f:
        f.write("\n\nn\n1\ny\n" * (n - 1) + "\n\nn\n1\nn\n")
EOF
cp "$program" "$dir/torvanew"
before=()
if [ -n "${BEFORE:-}" ]; then
  cp "$BEFORE" "$dir/before"
  before=(before-default=/dev/null:./before,TORVA.TVA before-auto=/dev/null:./before,--terms,auto,TORVA.TVA
          before-dialog=answers:./before)
fi
cd "$dir"
# 500 names of the 300-line triclinic data set for the command line's batch, and 10,000 of the
# 12-line halite for the memory of every output.
cp "$here/../examples/TORVA.TVA" halite.tva
"$python" - <<'EOF'
import os
os.makedirs("many")
os.makedirs("halite")
for i in range(500):
    os.link("TORVA.TVA", "many/d%03d.tva" % i)
for i in range(10000):
    os.link("halite.tva", "halite/h%04d.tva" % i)
EOF
batch=$(printf ',many/d%s.tva' $(seq -w 0 499))

dgelsd() {  # the median of 5 repetitions of one dgelsd 300 x 10, in microseconds
  "${pin[@]}" "$build/bench/lsq_bench" --benchmark_filter='BM_dgelsd/300/10$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    "$python" -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"]
print("%.2f" % [x["real_time"] / (1000.0 if x["time_unit"] == "ns" else 1.0) for x in b if x.get("aggregate_name") == "median"][0])'
}

echo "== $(date -u '+%F %H:%M UTC'), $(nproc) cores, pinned to core $core, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== whole runs, each against /bin/true"
"${pin[@]}" "$timer" -n "$runs" \
  true=/dev/null:/bin/true \
  default=/dev/null:./torvanew,TORVA.TVA \
  auto=/dev/null:./torvanew,--terms,auto,TORVA.TVA \
  dialog=answers:./torvanew \
  banner=fail.answers:./torvanew "${before[@]}"

echo "== the default command line: one data set against 500 in one call, beside dgelsd 300 x 10"
d1=$(dgelsd)
table=$("${pin[@]}" "$timer" -n "$((runs / 25 > 4 ? runs / 25 : 4))" -w 2 \
  one=/dev/null:./torvanew,many/d000.tva many=/dev/null:./torvanew"$batch" \
  one-auto=/dev/null:./torvanew,--terms,auto,many/d000.tva many-auto=/dev/null:./torvanew,--terms,auto"$batch")
d2=$(dgelsd)
echo "$table"
echo "$table" | awk -v d1="$d1" -v d2="$d2" '$1 == "one" {t1 = $2} $1 == "many" {t500 = $2}
  $1 == "one-auto" {a1 = $2} $1 == "many-auto" {a500 = $2}
  END {g = (d1 + d2) / 2
       printf "dgelsd 300 x 10: %.2f and %.2f us\n", d1, d2
       printf "each further data set, default: %.4f ms = %.2f dgelsd\n", (t500 - t1) / 499, (t500 - t1) / 499 * 1000 / g
       printf "each further data set, --terms auto: %.4f ms = %.2f dgelsd\n", (a500 - a1) / 499, (a500 - a1) / 499 * 1000 / g}'

echo "== in process (refine_bench, median of 5)"
"${pin[@]}" "$build/bench/refine_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json 2>/dev/null | "$python" -c '
import json, sys
b = {x["run_name"]: x["real_time"] for x in json.load(sys.stdin)["benchmarks"] if x.get("aggregate_name") == "median"}
for k, v in b.items(): print("%-40s %10.1f us" % (k, v))
auto, avg = b["BM_refine_automatic_triclinic/300"], b["BM_refine_averaged_triclinic/300"]
print("averaged / automatic: %.2f" % (avg / auto))
if "BM_dgelsd_300x10" in b: print("automatic / dgelsd: %.2f" % (auto / b["BM_dgelsd_300x10"]))
print("default refinement, 10,000 lines / 300 lines: %.1f" % (b["BM_refinedataset_default/10000"] / b["BM_refinedataset_default/300"]))
'

echo "== peak memory (/usr/bin/time -v, maximum resident set size)"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
echo "dialog, banner only: $(peak ./torvanew <fail.answers) kB; one data set: $(peak ./torvanew <answers) kB;" \
     "200 data sets: $(peak ./torvanew <batch200.answers) kB"
rm -rf plots && mkdir plots
one=$(peak ./torvanew --json o.json --cif o.cif --report o.rep --plot plots halite/h0000.tva)
rm -rf plots o.json o.cif o.rep && mkdir plots
all=$(cd halite && peak ../torvanew --json ../o.json --cif ../o.cif --report ../o.rep --plot ../plots h*.tva)
echo "every output (--json --cif --report --plot): 1 halite data set $one kB, 10,000 data sets $all kB," \
     "$((all - one)) kB more"

if "$python" -c "import numpy" 2>/dev/null; then
  echo "== numpy peer, the same nine fits in one process"
  "${pin[@]}" "$python" "$here/numpy_peer.py" TORVA.TVA 20 "$build/bench/refine_bench"
fi

if [ -d "$build/python/torvanew" ] && "$python" -c "import sys; sys.path.insert(0, '$build/python'); import torvanew" 2>/dev/null; then
  echo "== the Python module against its C++ call (halite, 12 lines)"
  "${pin[@]}" "$python" "$here/python_overhead.py" "$build" "$here/../examples/TORVA.TVA" 11
  "${pin[@]}" "$python" "$here/python_many.py" "$build" "$here/../examples/TORVA.TVA" 2000 21
fi
