#!/bin/sh
# Runs each program of bench/vm on fernvm and its twin on Lua 5.4: first
# checks that the two print exactly the same, then times them in turn
# (fernvm, lua, fernvm, lua ...) and prints the median wall time of each and
# the median of the per-pair ratios fernvm/lua. Times are whole processes,
# start-up included.
# Usage: bench/vm_vs_lua.sh [build-dir] [program...]
#   build-dir  holds fernc and fernvm (default: build/release in the repo)
#   program    names in bench/vm without extension (default: all of them)
#   RUNS=n     timed runs per command (default 5), after one warm-up run each
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ $# -gt 0 ] && shift
runs=${RUNS:-5}

die() {
  echo "vm_vs_lua: $*" >&2
  exit 1
}

if ! command -v lua5.4 > /dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null 2>&1; then
    echo "vm_vs_lua: installing lua5.4" >&2
    apt-get update -qq > /dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lua5.4 > /dev/null
  fi
  command -v lua5.4 > /dev/null 2>&1 || die "lua5.4 not found (apt-get install lua5.4)"
fi
for tool in fernc fernvm; do
  [ -x "$build/$tool" ] || die "$build/$tool not found; build first (cmake --workflow --preset build)"
done
date +%N | grep -q '^[0-9][0-9]*$' || die "date +%N must print nanoseconds (GNU date)"

if [ $# -eq 0 ]; then
  for src in "$root"/bench/vm/*.fern; do
    name=$(basename "$src" .fern)
    set -- "$@" "$name"
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Compile everything and compare outputs before timing anything.
for name in "$@"; do
  src=$root/bench/vm/$name.fern
  lua=$root/bench/vm/$name.lua
  [ -f "$src" ] && [ -f "$lua" ] || die "$name: need both $src and $lua"
  "$build/fernc" "$src" -o "$work/$name.s" || die "$name: fernc failed"
  status=0
  "$build/fernvm" "$work/$name.s" > "$work/$name.vm.out" || status=$?
  [ "$status" -eq 0 ] || die "$name: fernvm exited with status $status"
  lua5.4 "$lua" > "$work/$name.lua.out" || die "$name: lua5.4 failed"
  if ! cmp -s "$work/$name.vm.out" "$work/$name.lua.out"; then
    echo "vm_vs_lua: $name: fernvm and lua5.4 disagree (< fernvm, > lua5.4):" >&2
    diff "$work/$name.vm.out" "$work/$name.lua.out" >&2 || true
    exit 1
  fi
done

# Wall time of one run of a command, in nanoseconds, output discarded.
wall_ns() {
  t0=$(date +%s%N)
  "$@" > /dev/null 2>&1 || return 1
  t1=$(date +%s%N)
  echo $((t1 - t0))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-12s %12s %12s %12s\n' program fernvm_s lua_s fernvm/lua
for name in "$@"; do
  : > "$work/times"
  i=-1  # run -1 is the warm-up
  while [ "$i" -lt "$runs" ]; do
    a=$(wall_ns "$build/fernvm" "$work/$name.s") || die "$name: fernvm failed"
    b=$(wall_ns lua5.4 "$root/bench/vm/$name.lua") || die "$name: lua5.4 failed"
    [ "$i" -lt 0 ] || echo "$a $b" >> "$work/times"
    i=$((i + 1))
  done
  vm_s=$(awk '{ printf "%.9f\n", $1 / 1e9 }' "$work/times" | median)
  lua_s=$(awk '{ printf "%.9f\n", $2 / 1e9 }' "$work/times" | median)
  ratio=$(awk '{ printf "%.9f\n", $1 / $2 }' "$work/times" | median)
  printf '%-12s %12.3f %12.3f %12.2f\n' "$name" "$vm_s" "$lua_s" "$ratio"
done
