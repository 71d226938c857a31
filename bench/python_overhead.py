#!/usr/bin/env python3
"""The cost of calling the refinement from Python: torvanew.refine against the C++ call it makes
(build/bench/bridge_time), on one data set, in rounds taken in turn; prints the quartiles of the
time per call of each and the difference, the overhead of the Python call.

    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTORVANEW_BENCHMARKS=ON \\
          -DPython3_EXECUTABLE=/usr/bin/python3 && cmake --build build -j6
    taskset -c 13 /usr/bin/python3 bench/python_overhead.py build [FILE] [ROUNDS]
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
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 21
[data] = torvanew.read(path)

print(f"{path}, {len(data)} lines; {rounds} rounds of each, in turn; microseconds per call (q1, median, q3)")
for terms, calls in (("none", 20000), ("auto", 5000), ("average", 2000)):
    python, native = [], []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        # Each result kept until the next is made, as bridge_time keeps its outcome: both then ask
        # the C library for memory in the same order.
        for _ in range(calls):
            result = torvanew.refine(data, terms)  # noqa: F841
        python.append((time.perf_counter_ns() - start) / calls / 1000)
        out = subprocess.run([str(build / "bench" / "bridge_time"), path, terms, str(calls), "1"],
                             capture_output=True, text=True, check=True).stdout.split()
        native.append(float(out[1]) / 1000)

    def quartiles(x):
        q = statistics.quantiles(x, n=4)
        return f"{q[0]:.2f}, {q[1]:.2f}, {q[2]:.2f}"

    diff = [p - n for p, n in zip(python, native)]
    print(f"--terms {terms:8} torvanew.refine {quartiles(python)} | C++ call {quartiles(native)} | "
          f"overhead {quartiles(diff)} ({statistics.median(diff) / statistics.median(native) * 100:.1f} %)")
