#!/bin/sh
# Runs each program of bench/vm on fernvm and its twins: Lua 5.4, LuaJIT
# with the compiler off (its assembly interpreter) and on, Python 3, and
# the C twin built with gcc -O0 and -O2. First checks that every one prints
# exactly what fernvm prints, then times them in turn, run after run, and
# prints fernvm's ratios to each (median of the per-run ratios), for CPU
# time (user + system) and for wall time, with the geometric mean of every
# column. Times are whole processes, start-up included; a program reads its
# sizes from bench/vm/NAME.in (no input when there is none).
# Usage: bench/vm_vs_lua.sh [build-dir] [program...]
#   build-dir  holds fernc and fernvm (default: build/release in the repo)
#   program    names in bench/vm without extension (default: all of them)
#   RUNS=n     timed runs per command (default 5), after one warm-up run each
#   FERNVM=path  the machine to time (default: build-dir/fernvm)
# A twin that is missing (NAME.lua is required; NAME.c and NAME.py are
# optional) shows as "-" and is left out of that column's mean.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ $# -gt 0 ] && shift
runs=${RUNS:-5}
fernvm=${FERNVM:-$build/fernvm}

die() {
  echo "vm_vs_lua: $*" >&2
  exit 1
}

need() {  # command, Debian package
  command -v "$1" > /dev/null 2>&1 && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null 2>&1; then
    echo "vm_vs_lua: installing $2" >&2
    apt-get update -qq > /dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" > /dev/null
  fi
  command -v "$1" > /dev/null 2>&1 || die "$1 not found (apt-get install $2)"
}
need lua5.4 lua5.4
need luajit luajit
need python3 python3
need gcc gcc
[ -x "$build/fernc" ] || die "$build/fernc not found; build first (cmake --workflow --preset release)"
[ -x "$fernvm" ] || die "$fernvm not found; build first (cmake --workflow --preset release)"
[ "$runs" -ge 1 ] 2> /dev/null || die "RUNS must be a positive number"

if [ $# -eq 0 ]; then
  for src in "$root"/bench/vm/*.fern; do
    set -- "$@" "$(basename "$src" .fern)"
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per command to time: program, peer, input file, command words.
: > "$work/commands"
for name in "$@"; do
  dir=$root/bench/vm
  [ -f "$dir/$name.fern" ] && [ -f "$dir/$name.lua" ] || die "$name: need both $dir/$name.fern and $dir/$name.lua"
  input=$dir/$name.in
  [ -f "$input" ] || input=/dev/null
  "$build/fernc" "$dir/$name.fern" -o "$work/$name.s" || die "$name: fernc failed"
  {
    echo "$name	fernvm	$input	$fernvm $work/$name.s"
    echo "$name	lua5.4	$input	lua5.4 $dir/$name.lua"
    echo "$name	luajit-joff	$input	luajit -joff $dir/$name.lua"
    echo "$name	luajit	$input	luajit $dir/$name.lua"
  } >> "$work/commands"
  if [ -f "$dir/$name.py" ]; then
    echo "$name	python3	$input	python3 $dir/$name.py" >> "$work/commands"
  fi
  if [ -f "$dir/$name.c" ]; then
    for level in O0 O2; do
      gcc -std=gnu17 -"$level" -o "$work/$name.$level" "$dir/$name.c" -lm || die "$name: gcc -$level failed"
      echo "$name	gcc-$level	$input	$work/$name.$level" >> "$work/commands"
    done
  fi
done

exec python3 - "$work/commands" "$runs" << 'EOF'
import math
import os
import subprocess
import sys
import time

commands_file, runs = sys.argv[1], int(sys.argv[2])
PEERS = ["lua5.4", "luajit-joff", "luajit", "python3", "gcc-O0", "gcc-O2"]

programs = {}  # name -> {peer: (input, argv)}
for line in open(commands_file):
    name, peer, input_file, command = line.rstrip("\n").split("\t")
    programs.setdefault(name, {})[peer] = (input_file, command.split())


def run(input_file, argv, capture):
    """Runs one command; returns (output, cpu seconds, wall seconds, status)."""
    with open(input_file, "rb") as stdin:
        out = subprocess.PIPE if capture else subprocess.DEVNULL
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=out, stderr=subprocess.DEVNULL)
        data = proc.stdout.read() if capture else b""
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        if capture:
            proc.stdout.close()
        proc.returncode = os.waitstatus_to_exitcode(status)
        return data, usage.ru_utime + usage.ru_stime, wall, proc.returncode


# Every twin must print exactly what fernvm prints before anything is timed.
for name, cmds in programs.items():
    expected, _, _, status = run(*cmds["fernvm"], capture=True)
    if status != 0:
        sys.exit(f"vm_vs_lua: {name}: fernvm exited with status {status}")
    for peer, cmd in cmds.items():
        if peer == "fernvm":
            continue
        got, _, _, status = run(*cmd, capture=True)
        if status != 0 or got != expected:
            sys.exit(f"vm_vs_lua: {name}: {peer} (status {status}) does not print what fernvm prints")


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


times = {}  # (name, peer) -> [(cpu, wall)]
for name, cmds in programs.items():
    for i in range(-1, runs):  # run -1 warms up
        for peer, cmd in cmds.items():
            _, cpu, wall, status = run(*cmd, capture=False)
            if status != 0:
                sys.exit(f"vm_vs_lua: {name}: {peer} failed with status {status}")
            if i >= 0:
                times.setdefault((name, peer), []).append((cpu, wall))


def table(kind, index):
    print(f"{kind} time: fernvm seconds, then fernvm / peer (median of {runs} paired runs)")
    print(f"{'program':<13}{'fernvm_s':>9}" + "".join(f"{p:>13}" for p in PEERS))
    logs = {p: [] for p in PEERS}
    for name, cmds in programs.items():
        vm = times[(name, "fernvm")]
        row = f"{name:<13}{median([t[index] for t in vm]):>9.3f}"
        for peer in PEERS:
            if peer not in cmds:
                row += f"{'-':>13}"
                continue
            ratio = median([a[index] / max(b[index], 1e-6) for a, b in zip(vm, times[(name, peer)])])
            logs[peer].append(math.log(ratio))
            row += f"{ratio:>13.2f}"
        print(row)
    mean = "".join(f"{math.exp(sum(v) / len(v)):>13.2f}" if v else f"{'-':>13}" for v in logs.values())
    print(f"{'geomean':<13}{'':>9}" + mean)


table("CPU", 0)
print()
table("Wall", 1)
EOF
