#!/usr/bin/env bash
# Builds the message-parser fuzz targets with clang (libFuzzer, ASan, UBSan)
# and runs each for a while.
#   tests/fuzz/run_fuzz.sh OUT_DIR [SECONDS]
# CTest runs them briefly; run by hand with more seconds for a real search.
# Every file in tests/fuzz/regressions/<target>/ (crash inputs found
# earlier) is run first and must pass.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../../src" && pwd)"
out="$1"
seconds="${2:-10}"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$src" $(pkg-config --cflags gmime-3.0))
libs=($(pkg-config --libs gmime-3.0 libcurl))
# The parser and the file-name rule, without the rest of the program.
for target in message header address date; do
  bin="$out/fuzz_$target"
  if [ ! -x "$bin" ] || [ "$here/fuzz_$target.cpp" -nt "$bin" ] || [ "$src/mail/mime_message.cpp" -nt "$bin" ] ||
     [ "$src/mail/imap_sync.cpp" -nt "$bin" ] || [ "$src/mail/gmime_init.cpp" -nt "$bin" ] ||
     [ "$src/util/text.cpp" -nt "$bin" ]; then
    clang++ "${flags[@]}" "$here/fuzz_$target.cpp" "$src/mail/mime_message.cpp" "$src/mail/gmime_init.cpp" \
      "$src/util/text.cpp" \
      -o "$bin" "${libs[@]}"
  fi
done
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
for target in message header address date; do
  bin="$out/fuzz_$target"
  regressions="$here/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$bin" "$regressions"/* > "$out/$target.regressions.log" 2>&1
  fi
  corpus="$out/corpus_$target"
  mkdir -p "$corpus"
  "$bin" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$out/crash_${target}_" "$corpus" "$here/corpus" > "$out/$target.log" 2>&1
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$target.log" | grep -o '[0-9]*$' || echo 0)
  echo "fuzz_$target: $execs runs in ${seconds} s ($((execs / seconds)) per s), no crash"
done
