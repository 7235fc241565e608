#!/bin/sh
# Generates the deep programs at the given sizes, compiles each with and
# without optimisation, runs it on fernvm and prints one line per run:
# the shape, the options and the program's exit status.
# Usage: deep_programs.sh TOOLS FERNC FERNVM WORKDIR CHAIN PARENS IFS WHILES FUNS
set -u
tools=$1 fernc=$2 fernvm=$3 work=$4
shift 4
for shape in chain deep_parens ifs whiles funs; do
  size=$1
  shift
  python3 "$tools/fern_gen.py" "$shape" "$size" > "$work/$shape.fern"
  for opt in "" -noopt; do
    rm -f "$work/$shape.s"
    if "$fernc" -nocpp $opt "$work/$shape.fern" -o "$work/$shape.s"; then
      "$fernvm" "$work/$shape.s"
      echo "$shape $size${opt:+ $opt}: $?"
    else
      echo "$shape $size${opt:+ $opt}: fernc failed with $?"
    fi
  done
done
