#!/usr/bin/env bash
# The Windows build's numbers and pictures against the Linux build's: pathplot-check.exe under
# Wine and pathplot-check on Linux read the same files, with --points, --png - and --svg -, and
# must give the same bytes, the same errors and the same exit status. The files: the fuzzers' seeds
# and corpus (where a fuzz run left one), and seeded random files, two of them large enough to be
# read in chunks side by side.
#
# usage: scripts/windows-diff.sh LINUX_CHECK WINDOWS_CHECK_EXE WORK [RANDOM_FILES]
# Prints "N files, M runs: M identical" and fails at the first difference, which it shows.
# Wine now and then fails to start a program: it ends with status 1 and prints nothing, which
# pathplot-check never does. Such a run is made again, up to twice, and counted in the summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")
mkdir -p "$3"
work=$(realpath "$3")
count=${4:-100}

rm -rf "$work"
mkdir -p "$work/in" "$work/out"
cp "$root"/fuzz/seeds/* "$work/in/"
corpus=$root/build-fuzz/corpus
if [[ -d $corpus ]]; then
  find "$corpus" -maxdepth 1 -type f -size -64k | sort | head -n 500 |
    while read -r f; do cp "$f" "$work/in/corpus-$(basename "$f")"; done
fi
python3 - "$work/in" "$count" <<'PY'
import random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261215)

def digits(n):
    return "".join(rng.choice("0123456789") for _ in range(n))

def token(careful):
    kind = rng.random() * (0.4 if careful else 1)
    if kind < 0.4:
        return str(rng.randint(-1200, 1200)) + rng.choice(["", ".5", "." + digits(rng.randint(1, 20))])
    if kind < 0.6:
        t = rng.choice(["", "-", "+"]) + digits(rng.randint(1, 40))
        return t + rng.choice(["", "." + digits(rng.randint(0, 30))])
    if kind < 0.8:
        mantissa = rng.choice(["", "-"]) + digits(rng.randint(1, 25)) + "." + digits(rng.randint(0, 25))
        exponent = rng.choice([rng.randint(0, 30), rng.randint(0, 30), rng.randint(0, 330),
                               rng.randint(0, 4500)])
        return mantissa + rng.choice("eE") + rng.choice(["", "-", "-", "+"]) + str(exponent)
    if kind < 0.97:
        return rng.choice(["0.5", "1.5", "2.5", "-0.5", "-2.5", "9223372036854775807",
                           "-9223372036854775808", "2147483247", "4294967296", "1e308", "1e-400",
                           "0e99999", ".5", "5.", "1e4294967296", "4.4e-4951", "1.18973e4932"])
    return rng.choice(["x", "1,5", "$1", "0x10", "inf", "nan", "1d2", "1e", "--1", "\xff"])



def line(careful):
    tokens = [token(careful) for _ in range(rng.choice([0, 1, 2, 2, 2, 2, 3, 4]))]
    separator = lambda: rng.choice([" ", " ", "  ", "\t", " \t"])
    text = separator().join(tokens)
    if rng.random() < 0.05:
        text += rng.choice(["\x0c", "\x00", "\x0b", " "])
    return text + rng.choice(["\n", "\n", "\n", "\r\n", "\r"])

for i in range(count):
    # Half the files hold only plain numbers, which read whole; the others fail somewhere, mostly.
    careful = i % 2 == 0
    lines = [line(careful) for _ in range(rng.randint(0, 60))]
    text = "".join(lines)
    if rng.random() < 0.05:
        text = text[: rng.randint(0, len(text))] + "\x1a" + text
    if rng.random() < 0.1:
        text = text.rstrip("\r\n")
    with open(f"{folder}/random-{i:04}.txt", "wb") as f:
        f.write(text.encode("latin-1"))
# Two large files of good lines, read in chunks on several threads.
for i in range(2):
    rows = []
    size = 0
    while size < 3 << 20:
        row = f"{rng.randint(-500, 500)}.{digits(rng.randint(0, 12))} {rng.randint(-400, 400)}.5\n"
        rows.append(row)
        size += len(row)
    with open(f"{folder}/large-{i}.txt", "w") as f:
        f.write("".join(rows))
PY

files=0
runs=0
whole=0
again=0

# Whether the last Windows run ended as a failed start: no output, status 1 and nothing else.
failed_start() {
  [[ ! -s $work/out/windows && $(cat "$work/out/windows.err") == 1 ]]
}
cd "$work/in"
for name in *; do
  files=$((files + 1))
  for mode in points png svg; do
    args=(--points "$name")
    [[ $mode == png ]] && args=(--png - "$name")
    [[ $mode == svg ]] && args=(--svg - "$name")
    set +e
    "$linux" "${args[@]}" >"$work/out/linux" 2>"$work/out/linux.err"
    echo $? >>"$work/out/linux.err"
    for attempt in 1 2 3; do
      wine "$windows" "${args[@]}" >"$work/out/windows" 2>"$work/out/windows.err"
      echo $? >>"$work/out/windows.err"
      failed_start || break
      [[ $attempt -lt 3 ]] && again=$((again + 1)) && echo "run again, Wine failed to start it: ${args[*]}" >&2
    done
    set -e
    runs=$((runs + 1))
    [[ $(tail -n 1 "$work/out/linux.err") == 0 ]] && whole=$((whole + 1))
    if ! cmp -s "$work/out/linux" "$work/out/windows" ||
      ! cmp -s "$work/out/linux.err" "$work/out/windows.err"; then
      echo "differs: ${args[*]}" >&2
      cmp "$work/out/linux" "$work/out/windows" >&2 || true
      diff "$work/out/linux.err" "$work/out/windows.err" >&2 || true
      exit 1
    fi
  done
done
echo "$files files, $runs runs ($whole read whole, $((runs - whole)) failing, $again run again): $runs identical"
