#!/usr/bin/env bash
# The naming rule of the C++ code: types (classes, structs, unions, enums, our own type
# aliases), free functions and methods are PascalCase. .clang-tidy at the top of the tree
# holds the rule and the names a language rule or a library protocol fixes.
#
#   scripts/check-naming.sh          lists every name that breaks the rule; exit 1 if any
#   scripts/check-naming.sh --fix    renames them, declarations and uses, in src/, tests/, bench/
#   scripts/check-naming.sh --apply  applies the renames the last run found, if no source
#                                    changed since (a list, a look at it, then the renames)
#
# Both run clang-tidy over every translation unit of the build's compile_commands.json (the
# fuzzers, built only by the fuzz set-up, are added from their sources), so every use of a
# name is seen from a unit that compiles it; a header's renames, found by many units, are
# merged by clang-apply-replacements. The run's log and its fixes stay in $BUILD/naming/.
# What the tool cannot rename (a use inside a macro body, a member called on a type that
# is only known once a template is instantiated) shows up in the build that must follow a
# --fix. Before a --fix, the list's "would meet" section names the new names that already
# exist in the same file: check those by hand first.
#
# Environment: BUILD (default build), JOBS (default 2), CLANG_TIDY_PATTERN (default: every
# unit of src/, tests/ and bench/; a regex on the path narrows a trial run).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-2}
fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  --apply) fix=2 ;;
  "") ;;
  *) echo "usage: $0 [--fix|--apply]" >&2; exit 2 ;;
esac
out=$build/naming
sources() { (cd "$root" && find src tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort); }

apply() {
  if [ -s "$out/fixes/fixes.yaml" ]; then
    clang-apply-replacements-14 "$out/fixes"
  fi
  tail -n 1 "$out/report"
  echo "check-naming: renamed; now build every target (tests, benchmarks, fuzzers) and fix what the tool could not reach" >&2
}

if [ "$fix" -eq 2 ]; then
  # The fixes are byte offsets into the files as they were: any change since makes them wrong.
  [ -f "$out/sums" ] || { echo "check-naming: no earlier run in $out" >&2; exit 2; }
  (cd "$root" && sources | xargs md5sum | cmp -s - "$out/sums") ||
    { echo "check-naming: sources changed since the last run; run it again" >&2; exit 2; }
  apply
  rm -f "$out/sums"
  exit 0
fi

for tool in run-clang-tidy clang-tidy-14 clang-apply-replacements-14 python3; do
  command -v "$tool" >/dev/null || { echo "check-naming: $tool is not installed" >&2; exit 2; }
done

# A fresh configure picks up files added since the last one.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

rm -rf "$out"
mkdir -p "$out/db" "$out/fixes"
(cd "$root" && sources | xargs md5sum) >"$out/sums"

# The repository's own units only (not generated sources), plus the fuzzers, compiled like
# a test unit (same include folders and defines).
python3 - "$root" "$build/compile_commands.json" "$out/db/compile_commands.json" <<'EOF'
import glob, json, os, shlex, sys
root, src, dst = sys.argv[1:]
mine = lambda f: any(f.startswith(os.path.join(root, d) + '/') for d in ('src', 'tests', 'bench'))
units = [u for u in json.load(open(src)) if mine(u['file'])]
have = {u['file'] for u in units}
model = next((u for u in units if '/tests/' in u['file'] and ' -I' in u.get('command', '') and
              os.path.join(root, 'tests') in u.get('command', '')), None)
for f in sorted(glob.glob(os.path.join(root, 'tests/fuzz/*.cpp'))):
    if f in have or model is None:
        continue
    args = shlex.split(model['command'])
    args = [f if a == model['file'] else a for a in args]
    if '-o' in args:
        args[args.index('-o') + 1] = '/dev/null'
    units.append({'directory': model['directory'], 'file': f, 'command': shlex.join(args)})
json.dump(units, open(dst, 'w'), indent=1)
print(f'check-naming: {len(units)} units', file=sys.stderr)
EOF

# The root as a regular expression (clang-tidy's and Python's syntax agree on this part).
root_re=$(printf '%s' "$root" | sed -e 's/[][\.^$*+?(){}|]/\\&/g')
mine_re="^$root_re/(src|tests|bench)/"
pattern=${CLANG_TIDY_PATTERN:-$mine_re}

start=$(date +%s)
status=0
run-clang-tidy -p "$out/db" -clang-tidy-binary clang-tidy-14 \
  -clang-apply-replacements-binary clang-apply-replacements-14 \
  -header-filter "$mine_re" -j "$jobs" -quiet -export-fixes "$out/fixes/fixes.yaml" \
  "$pattern" >"$out/log" 2>"$out/stderr" || status=$?
echo "check-naming: clang-tidy took $(( $(date +%s) - start ))s" >&2

python3 - "$root" "$out/log" "$out/report" <<'EOF'
import os, re, sys
root, log, report = sys.argv[1:]
text = re.sub(r'\x1b\[[0-9;]*m', '', open(log, errors='replace').read())
lines = text.splitlines()
warn = re.compile(r"^(/[^:]+):(\d+):(\d+): warning: invalid case style for ([a-z ]+) '(\w+)' \[readability-identifier-naming\]")
found = {}
for i, line in enumerate(lines):
    m = warn.match(line)
    if not m:
        continue
    path, row, col, kind, old = m.groups()
    # clang-tidy prints the line, a caret line, then the suggested name (when it has one).
    new = lines[i + 3].strip() if i + 3 < len(lines) else ''
    if not re.fullmatch(r'\w+', new) or new == old:
        new = '?'
    found[(os.path.relpath(path, root), int(row), int(col))] = (kind, old, new)

# New names that are already spelled somewhere in the file that declares the old name: a
# case-only twin (MovePlayer beside movePlayer), a type beside a function of the same
# words, a member hiding a free function. Not all are clashes; each needs a look.
ident = re.compile(r'\b[A-Za-z_]\w*\b')
strip = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)
words = {}
def words_of(path):
    if path not in words:
        try:
            words[path] = set(ident.findall(strip.sub(' ', open(os.path.join(root, path)).read())))
        except OSError:
            words[path] = set()
    return words[path]
meets = sorted({(p, old, new) for (p, _, _), (_, old, new) in found.items()
                if new != '?' and new in words_of(p)})
by_new = {}
for (p, _, _), (kind, old, new) in found.items():
    by_new.setdefault(new, set()).add(old)

with open(report, 'w') as f:
    for (p, row, col), (kind, old, new) in sorted(found.items()):
        f.write(f'{p}:{row}:{col}: {kind} {old} -> {new}\n')
    if meets:
        f.write('\nwould meet a name already in the same file:\n')
        for p, old, new in meets:
            f.write(f'  {p}: {old} -> {new}\n')
    merged = {n: o for n, o in by_new.items() if n != '?' and len(o) > 1}
    if merged:
        f.write('\nseveral names would become one:\n')
        for n, o in sorted(merged.items()):
            f.write(f'  {" ".join(sorted(o))} -> {n}\n')
    names = len({(kind, old) for kind, old, _ in found.values()})
    f.write(f'\n{len(found)} declarations, {names} names break the rule\n')
EOF

# A unit that does not compile under clang hides its uses of every name: its renames would
# be missing, so stop (--apply still applies what the other units found).
errors=$(sed -e 's/\x1b\[[0-9;]*m//g' "$out/log" "$out/stderr" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (fatal )?error: ' | sort -u || true)
if [ -n "$errors" ]; then
  echo "check-naming: clang could not compile some units (see $out/log and $out/report):" >&2
  printf '%s\n' "$errors" | head -20 >&2
  exit 2
fi
if [ "$status" -ne 0 ]; then
  echo "check-naming: run-clang-tidy failed ($status); see $out/stderr" >&2
  exit 2
fi

if [ "$fix" -eq 1 ]; then
  apply
  rm -f "$out/sums"
  exit 0
fi

cat "$out/report"
if grep -q '^[^ ].*->' "$out/report"; then exit 1; fi
echo "check-naming: every name follows the rule"
