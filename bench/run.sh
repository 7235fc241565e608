#!/bin/sh
# Compile-time benchmark: fernc against the tools a user compares it with,
# side by side in one run.
#
# Usage: bench/run.sh [build-dir] [megabytes...]      (default: 1 10 50)
#
# For each size it generates a Fern program and its C twin
# (bench/gen_program.py), checks that both compile, then times, as whole
# processes (median of RUNS runs, default 3), with their peak memory:
#
#   fernc-nocpp   fernc -nocpp P.fern -o P.s       (whole pipeline, optimised)
#   fernc-noopt   fernc -nocpp -noopt P.fern -o P.s
#   fernc         fernc P.fern -o P.s              (with the preprocessor)
#   cpp           cpp alone, with fernc's options, on the same text
#   gcc-syntax    gcc -fsyntax-only P.c
#   tcc           tcc -c P.c
#
# and prints the table, the ratios the targets are stated in, and how time
# and memory grow from the smallest size to the largest. Last comes the
# per-step profile of fernc on the largest program (fern_phase_profile).
# Run as root, it installs what is missing (gcc, cpp, tcc, time).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ $# -gt 0 ] && shift
build=$(cd "$build" && pwd)
[ $# -gt 0 ] || set -- 1 10 50
runs=${RUNS:-3}

need=""
command -v gcc > /dev/null || need="$need gcc"
command -v cpp > /dev/null || need="$need cpp"
command -v tcc > /dev/null || need="$need tcc"
[ -x /usr/bin/time ] || need="$need time"
if [ -n "$need" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y -q $need > /dev/null
  else
    echo "bench/run.sh: missing:$need (run as root to install)" >&2
    exit 1
  fi
fi
for exe in fernc bench/fern_phase_profile; do
  [ -x "$build/$exe" ] || { echo "bench/run.sh: $build/$exe not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Median wall seconds and median peak KiB of `runs` runs of the command.
measure() {
  : > samples
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -o one "$@" > /dev/null 2> err || {
      echo "bench/run.sh: failed: $*" >&2
      cat err >&2
      exit 1
    }
    cat one >> samples
    i=$((i + 1))
  done
  secs=$(cut -d' ' -f1 samples | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  kib=$(cut -d' ' -f2 samples | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$secs $kib"
}

tools="fernc-nocpp fernc-noopt fernc cpp gcc-syntax tcc"
printf '%-7s %-12s %10s %10s %12s\n' size tool seconds peak_mib bytes/src_byte
for mb in "$@"; do
  python3 "$root/bench/gen_program.py" "$mb" "p$mb"
  bytes=$(wc -c < "p$mb.fern")
  for tool in $tools; do
    case $tool in
      fernc-nocpp) set -- "$build/fernc" -nocpp "p$mb.fern" -o out.s ;;
      fernc-noopt) set -- "$build/fernc" -nocpp -noopt "p$mb.fern" -o out.s ;;
      fernc) set -- "$build/fernc" "p$mb.fern" -o out.s ;;
      cpp) set -- sh -c "cpp -nostdinc -C -traditional-cpp -I. -I'$build' p$mb.fern" ;;
      gcc-syntax) set -- gcc -fsyntax-only -w "p$mb.c" ;;
      tcc) set -- tcc -w -c "p$mb.c" -o out.o ;;
    esac
    r=$(measure "$@")
    echo "$mb $tool $bytes $r" >> results
    set -- $r
    awk -v mb="$mb" -v t="$tool" -v s="$1" -v k="$2" -v b="$bytes" \
      'BEGIN { printf "%-7s %-12s %10.2f %10.1f %12.1f\n", mb "MB", t, s, k / 1024, k * 1024 / b }'
  done
done

echo
echo "Ratios (median times and peaks; a ratio at most 1 meets the target):"
awk '
  { secs[$1, $2] = $4; kib[$1, $2] = $5; if (!($1 in seen)) { seen[$1] = 1; sizes[++n] = $1 } }
  END {
    printf "%-7s %18s %16s %20s\n", "size", "nocpp/tcc time", "fernc/cpp time", "nocpp/gcc peak mem"
    for (i = 1; i <= n; i++) {
      s = sizes[i]
      printf "%-7s %18.2f %16.2f %20.2f\n", s "MB", secs[s, "fernc-nocpp"] / secs[s, "tcc"],
        secs[s, "fernc"] / secs[s, "cpp"], kib[s, "fernc-nocpp"] / kib[s, "gcc-syntax"]
    }
    printf "(targets: nocpp/tcc <= 1, fernc/cpp <= 2, memory <= 1)\n"
    if (n > 1) {
      lo = sizes[1]; hi = sizes[n]
      printf "\nGrowth from %sMB to %sMB (input x%.0f; target: time and memory within x%.0f):\n", lo, hi, hi / lo, hi / lo * 55 / 50
      printf "%-12s %10s %10s\n", "tool", "time", "memory"
      split("fernc-nocpp fernc-noopt fernc", fs, " ")
      for (j = 1; j <= 3; j++) {
        t = fs[j]
        printf "%-12s %9.1fx %9.1fx\n", t, secs[hi, t] / (secs[lo, t] > 0 ? secs[lo, t] : 0.005), kib[hi, t] / kib[lo, t]
      }
    }
  }' results

last=$(awk '{ s = $1 } END { print s }' results)
echo
echo "Per-step profile of fernc -nocpp on the ${last}MB program:"
"$build/bench/fern_phase_profile" -nocpp "p$last.fern" -o out.s
