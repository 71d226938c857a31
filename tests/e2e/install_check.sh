#!/bin/bash
# cmake --install puts the manual page and the bash completion beside the program; man reads the
# page, and bash's completion offers the options, the term names, the formats and file names.
#     install_check.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/torvanew-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; exit 1; }
page=$prefix/share/man/man1/torvanew.1
completion=$prefix/share/bash-completion/completions/torvanew
[ -f "$page" ] || fail "no manual page at $page"
[ -f "$completion" ] || fail "no completion at $completion"

# The page renders, by file and by name, and holds every option --help lists.
rendered=$(MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l: $rendered"
[ "$(MANPATH=$prefix/share/man man -w torvanew 2>&1)" = "$page" ] || fail "man -w torvanew does not find $page"
for section in NAME SYNOPSIS OPTIONS "SIGNS OF THE CORRECTIONS" "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<< "$rendered" || fail "the page has no section $section"
done
options=$("$prefix/bin/torvanew" --help | grep -oE '^  (-[a-zA-Z], |    )--[a-z-]+' | grep -oE -- '--[a-z-]+')
[ "$(wc -l <<< "$options")" -ge 14 ] || fail "--help lists too few options: $options"
for option in $options; do
  grep -qe "$option" <<< "$rendered" || fail "the page lacks $option"
done

# The completion, in a bash of its own.
cd "$prefix" && touch peaks.csv peaks.cif && mkdir -p plots
got=$(bash --norc --noprofile -c '
  source "$1" || exit 1
  complete -p torvanew
  comp() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _torvanew
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "; }
  comp torvanew --te
  comp torvanew --format ""
  comp torvanew -t zero,di
  comp torvanew --terms ""
  comp torvanew --system te
  comp torvanew pea
  comp torvanew -- --fo
' bash "$completion" 2>&1)
want="complete -F _torvanew torvanew
--terms
cif table tva
zero,displacement
auto average displacement flat none transparency zero
tetragonal
peaks.cif peaks.csv
"
[ "$got" = "${want%$'\n'}" ] || fail "completion: got
$got
want
$want"

if [ $failures -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "manual page and completion installed and working"
