#!/usr/bin/env bash
# Writes cmake/text_order.txt, the functions a short run executes and the variables it touches, for
# the linker to place side by side (TORVANEW_TEXT_ORDER). The kernel maps a program's code 64 kB at
# a time as it is first run, and each such fault costs some microseconds: code spread over the
# whole program takes three or four times the faults of the same code held together. Data pages
# come one at a time; the fewer a run touches, the fewer faults.
#
#   cmake/text_order.sh BUILD_DIR
#
# BUILD_DIR holds a Release build of the static program (BUILD_DIR/src/run/torvanew). Needs
# valgrind (callgrind, lackey) and python3. The runs are those of bench/process_bench.sh: the
# dialog's banner alone, the dialog's automatic run and the command line's default and --terms
# auto, on the 300-line triclinic data set. The functions of every run come first, then those of
# the command line's runs, then the dialog's; names a later build lacks are passed over by the
# linker. Run it again after a change of the code that a short run executes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(cd "${1:?usage: text_order.sh BUILD_DIR}" && pwd)/src/run/torvanew"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
python3 "$here/../bench/triclinic_dataset.py" "$dir" >/dev/null
cp "$program" "$dir/torvanew"
cd "$dir"
grind() {  # grind NAME INPUT ARGS...: the mangled names of every function the run executes
  local name=$1 input=$2
  shift 2
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$name.out" ./torvanew "$@" \
    <"$input" >/dev/null 2>&1 || true
  grep -ohE '^c?fn=\([0-9]+\) .*' "$name.out" | sed -E "s/^c?fn=\([0-9]+\) //; s/'[0-9]+$//" |
    sort -u >"$name.names"
}
touched() {  # touched NAME INPUT ARGS...: every data address the run reads or writes
  local name=$1 input=$2
  shift 2
  valgrind --tool=lackey --trace-mem=yes --log-file="$name.trace" ./torvanew "$@" <"$input" \
    >/dev/null 2>&1 || true
  awk '$1 == "L" || $1 == "S" || $1 == "M" {split($2, a, ","); print a[1]}' "$name.trace" |
    sort -u >"$name.addresses"
  rm -f "$name.trace"
}
for run in "banner fail.answers" "dialog answers" "default /dev/null TORVA.TVA" \
           "auto /dev/null --terms auto TORVA.TVA"; do
  # shellcheck disable=SC2086
  grind $run
  # shellcheck disable=SC2086
  touched $run
done
nm --defined-only torvanew | awk '{print $NF}' | sort -u >all.names
nm --defined-only -S torvanew | awk 'NF == 4 && $3 ~ /^[bBdDrRuvV]$/ {print $1, $2, $4}' >data.symbols
python3 - "$here/text_order.txt" <<'EOF'
import re
import sys

def names(n):
    return set(l.strip() for l in open(n + ".names")) - {"(below main)"}

everyone = set(l.strip() for l in open("all.names"))
banner, dialog, default, auto = (names(n) for n in ("banner", "dialog", "default", "auto"))
common = banner | (dialog & default & auto)
cli = (default | auto) - common
alone = dialog - common - cli
order, seen = [], set()

def add(group):
    for n in sorted(group):
        if n in everyone and n not in seen and not n.startswith("0x"):
            seen.add(n)
            order.append(n)

# The C library picks a string function's variant for the processor when the program starts, and
# valgrind's processor is not the one measured: every variant of a family that runs is kept, and
# every resolver, all of which run at the start.
variants = set()
for n in common | cli | alone:
    m = re.match(r"(__(?:mem|str|stp|wcs|wmem|raw)[a-z0-9]*?)_(?:sse|avx|evex)", n)
    if m:
        variants |= {e for e in everyone if e.startswith(m.group(1) + "_")}
resolvers = {e for e in everyone if e.endswith("_ifunc")}
add(common)
add(variants | resolvers)
add(cli)
add(alone)

# The data the runs touch, side by side too: each variable whose bytes any run reads or writes,
# those of every run first. A large one (the units' buffers) would part the small ones and is left
# where it falls.
import bisect
symbols = sorted((int(a, 16), int(s, 16), n) for a, s, n in (l.split() for l in open("data.symbols")))
starts = [a for a, _, _ in symbols]

def variables(run):
    found = set()
    for line in open(run + ".addresses"):
        a = int(line, 16)
        i = bisect.bisect_right(starts, a) - 1
        if i >= 0 and a < symbols[i][0] + symbols[i][1] and symbols[i][1] <= 65536:
            found.add(symbols[i][2])
    return found

data = [variables(r) for r in ("banner", "dialog", "default", "auto")]
every = set.intersection(*data)
add(every)
add(set.union(*data) - every)
with open(sys.argv[1], "w") as f:
    f.write("".join(n + "\n" for n in order))
print("%d functions" % len(order))
EOF
