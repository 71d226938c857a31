#!/usr/bin/env python3
"""torvanew.refine_many on many copies of one data set against the C++ batch of the same calls
(build/bench/bridge_time making them one after another), in rounds taken in turn; prints the
quartiles of the time per data set of each and their ratio.

The batch that refine_many is measured against keeps every outcome to the end of its round, as
refine_many keeps them for its list and as a C++ caller who wants them all must (bridge_time
keep). Refining into one result again and again (bridge_time without keep, as it first was) does
less: it never holds more than one outcome, so each call reuses the memory the one before freed,
still in the cache. That batch is timed in the same rounds and its ratio printed after.
Besides the ratio of the medians, the median of each round's own ratio: the machine's speed moves
by a third from one minute to the next, and the round's pair is taken within a second.

    taskset -c 13 /usr/bin/python3 bench/python_many.py build [FILE] [SETS] [ROUNDS]
"""
import pathlib
import statistics
import subprocess
import sys
import time

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, str(build / "python"))
import torvanew  # noqa: E402

path = sys.argv[2] if len(sys.argv) > 2 else str(pathlib.Path(__file__).parent.parent / "examples" / "TORVA.TVA")
sets = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 11
[data] = torvanew.read(path)
batch = [data] * sets

python, native, reused = [], [], []
for _ in range(rounds):
    start = time.perf_counter_ns()
    results = torvanew.refine_many(batch)
    python.append((time.perf_counter_ns() - start) / sets / 1000)
    del results
    for times, keep in ((native, ["keep"]), (reused, [])):
        out = subprocess.run([str(build / "bench" / "bridge_time"), path, "average", str(sets), "1"] + keep,
                             capture_output=True, text=True, check=True).stdout.split()
        times.append(float(out[1]) / 1000)


def quartiles(x):
    q = statistics.quantiles(x, n=4)
    return f"{q[0]:.2f}, {q[1]:.2f}, {q[2]:.2f}"


print(f"{path}, {len(data)} lines, {sets} data sets a call, {rounds} rounds in turn; microseconds per data set "
      f"(q1, median, q3): refine_many {quartiles(python)} | C++ batch keeping its outcomes "
      f"{quartiles(native)} | ratio {statistics.median(python) / statistics.median(native):.3f} (of the "
      f"rounds' ratios: {quartiles([p / n for p, n in zip(python, native)])}) | C++ batch "
      f"into one result {quartiles(reused)}, ratio {statistics.median(python) / statistics.median(reused):.3f}")
