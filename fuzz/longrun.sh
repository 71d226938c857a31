#!/usr/bin/env bash
# A long run of one fuzz target: libFuzzer's fork mode from the seed corpus until the target has
# made at least EXECUTIONS executions (or MAX_SECONDS have passed), then the inputs that reach new
# edges are merged into fuzz/corpus/TARGET (-merge=1: only those that add coverage, minimised).
#
#   fuzz/longrun.sh TARGET [JOBS [EXECUTIONS]]      e.g. fuzz/longrun.sh program 4 10000000
#
# FUZZ_BUILD is the fuzz build folder (default build-fuzz), LONGRUN_DIR where the run keeps its
# log, new inputs, findings and the targets' working folders (default $FUZZ_BUILD/longrun/TARGET),
# MERGE=0 leaves the seed corpus as it is, FUZZ_OPTIONS adds libFuzzer options to the fork's run
# (-entropic=0: the whole-run targets spend much of each execution in the entropic schedule's
# bookkeeping of their many features). The whole-run and command-line targets write and remove
# files on every execution: on a tmpfs (LONGRUN_DIR=/dev/shm/longrun/TARGET) they run about a
# third faster than on ext4, where the jobs otherwise queue on its inode allocation. The last
# line, also in summary.txt, gives the figures docs/reliability.md records:
# executions, seconds, edges of the seed corpus at the start and of seeds plus new inputs at the
# end (both counted by one pass over the corpus, -runs=0), the corpus at the end, the inputs
# merged, the findings.
set -euo pipefail
target=${1:?usage: fuzz/longrun.sh TARGET [JOBS [EXECUTIONS]]}
jobs=${2:-3}
want=${3:-10000000}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FUZZ_BUILD:-$root/build-fuzz}" && pwd)
bin=$build/fuzz/fuzz_$target
seeds=$root/fuzz/corpus/$target
out=${LONGRUN_DIR:-$build/longrun/$target}
[ -x "$bin" ] || { echo "no $bin: build the fuzz targets first" >&2; exit 2; }
[ -d "$seeds" ] || { echo "no seed corpus $seeds" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out/new" "$out/artifacts" "$out/tmp"
out=$(cd "$out" && pwd)
cd "$out"
# Fork mode starts the binary again for every job: a copy keeps a rebuild from changing it mid-run.
cp "$bin" "$out/fuzz_$target"
bin=$out/fuzz_$target
# The whole-run targets make their working folders under TMPDIR: keep them here.
export TMPDIR=$out/tmp
common=(-detect_leaks=0 -timeout=10 -rss_limit_mb=4096)

# Edges of a corpus: one pass over it, the count of the INITED line.
# An input that is a finding ends the pass early: the count is then of what it saw.
edges() { { "$bin" "${common[@]}" -runs=0 "$@" 2>&1 || true; } | sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' | tail -1; }

start_edges=$(edges "$seeds")
start_time=$(date +%s)
echo "fuzz_$target: $jobs jobs to $want executions from $(ls "$seeds" | wc -l) seeds ($start_edges edges); log $out/run.log"

limit=()
[ -n "${MAX_SECONDS:-}" ] && limit=(-max_total_time="$MAX_SECONDS")
# A session of its own, so that the fork's jobs stop with it.
# shellcheck disable=SC2086
setsid "$bin" "${common[@]}" ${FUZZ_OPTIONS:-} -fork="$jobs" "${limit[@]}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -artifact_prefix="$out/artifacts/" "$out/new" "$seeds" >"$out/run.log" 2>&1 &
pid=$!
trap 'kill -TERM -- -$pid 2>/dev/null || true' INT TERM

executions() { sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$out/run.log" | tail -1; }
while kill -0 "$pid" 2>/dev/null; do
  sleep 5
  n=$(executions)
  if [ "${n:-0}" -ge "$want" ]; then
    kill -TERM -- -"$pid" 2>/dev/null || true
    break
  fi
done
wait "$pid" || true
seconds=$(( $(date +%s) - start_time ))
n=$(executions)
fork_cov=$(sed -n 's/^#[0-9]*: cov: \([0-9]*\).*/\1/p' "$out/run.log" | tail -1)
new_inputs=$(ls "$out/new" | wc -l)
end_edges=$(edges "$seeds" "$out/new")
findings=$(ls "$out/artifacts" | wc -l)

merged=0
if [ "${MERGE:-1}" != 0 ]; then
  before=$(ls "$seeds" | wc -l)
  "$bin" "${common[@]}" -merge=1 "$seeds" "$out/new" >"$out/merge.log" 2>&1 || echo "merge failed: $out/merge.log" >&2
  merged=$(( $(ls "$seeds" | wc -l) - before ))
fi

# The jobs stop with the fork; give the last of them a moment before their folders go.
sleep 2
rm -rf "$out/tmp" || true
summary="fuzz_$target: executions $n in ${seconds}s with $jobs jobs; edges $start_edges at the start, $end_edges at the end (fork's own count $fork_cov); corpus at the end $(( $(ls "$seeds" | wc -l) )) seeds after merging $merged of $new_inputs new inputs; findings $findings"
echo "$summary" >"$out/summary.txt"
echo "$summary"
