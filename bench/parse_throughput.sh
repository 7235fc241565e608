#!/bin/sh
# Front-end throughput: generates programs of the given sizes (in MB) and
# times fernc -upto parse on each, dump discarded. Prints MB/s and peak
# memory per size, to show that both grow linearly with the input.
# Usage: bench/parse_throughput.sh [fernc] [sizes...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fernc=${1:-$root/build/release/fernc}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 5 50
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%8s %12s %10s %12s %14s\n' size_mb bytes seconds mb_per_s peak_rss_mb
for mb in "$@"; do
  src=$work/gen_$mb.fern
  python3 "$root/tools/fern_gen.py" program "$mb" > "$src"
  bytes=$(wc -c < "$src")
  /usr/bin/time -f '%e %M' -o "$work/time" "$fernc" -nocpp -upto parse "$src" 2> /dev/null
  read -r secs kb < "$work/time"
  awk -v mb="$mb" -v b="$bytes" -v s="$secs" -v kb="$kb" \
    'BEGIN { printf "%8s %12d %10.2f %12.1f %14.1f\n", mb, b, s, (s > 0 ? b / 1e6 / s : 0), kb / 1024 }'
done
