#!/bin/sh
# Fuzzes one target for a while: builds the fuzz preset (clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer), gathers the seed corpus
# from the tests and examples, and runs the fuzzer, keeping its corpus in
# build/fuzz/corpus/TARGET and any failing input in build/fuzz/artifacts/.
# Usage: fuzz/run.sh pipeline|cli|vm_load [SECONDS (default 600)]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh pipeline|cli|vm_load [seconds]}
seconds=${2:-600}
build=$root/build/fuzz
cmake --workflow --preset fuzz > /dev/null
seeds=$build/corpus/$target/seeds
work=$build/corpus/$target/work
artifacts=$build/artifacts/$target
mkdir -p "$seeds" "$work" "$artifacts"

sources() {
  find "$root/examples" "$root/bench/vm" "$root/tests/lit/golden" -name '*.fern'
}

case $target in
  pipeline)
    for f in $(sources); do cp "$f" "$seeds/$(echo "$f" | sed "s|$root/||; s|/|_|g")"; done
    ;;
  vm_load)
    for f in $(sources); do
      name=$(echo "$f" | sed "s|$root/||; s|/|_|g")
      "$build/fernc" -nocpp "$f" > "$seeds/$name.s" 2> /dev/null || rm -f "$seeds/$name.s"
    done
    for f in $(find "$root/tests/lit/golden/vm" -name '*.s'); do cp "$f" "$seeds/"; done
    ;;
  cli)
    cp "$root"/fuzz/seeds/cli/* "$seeds/"
    ;;
  *)
    echo "unknown target $target" >&2
    exit 2
    ;;
esac

exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds"
