#!/usr/bin/env bash
# A stand-in for a libFuzzer target: what it prints and how it ends depends on the
# name it is started by (fuzz_<behaviour>), so that scripts/fuzz's report can be
# checked for every way a run ends without building a fuzzer.
prefix=
for argument in "$@"; do
  case $argument in -artifact_prefix=*) prefix=${argument#-artifact_prefix=} ;; esac
done
started() {
  echo "INFO: Seed: 1"
  echo "INFO: seed corpus: files: 1 min: 1b max: 1b total: 1b rss: 30Mb"
}
inited() { printf '#2\tINITED cov: 12 ft: 13 corp: 1/1b exec/s: 0 rss: 31Mb\n'; }
unit() { # kind: writes the input as libFuzzer does and says where
  printf 'x' >"${prefix}$1-0123abcd"
  echo "Test unit written to ${prefix}$1-0123abcd"
}
case ${0##*/} in
  fuzz_clean)
    started; inited
    printf '#4096\tDONE   cov: 12 ft: 13 corp: 1/1b lim: 4 exec/s: 0 rss: 31Mb\n'
    echo "stat::number_of_executed_units: 4096"
    exit 0 ;;
  fuzz_bad_sanitizer_option)
    echo "AddressSanitizer: ERROR: expected '=' in LSAN_OPTIONS" >&2
    exit 1 ;;
  fuzz_missing_library)
    echo "${0##*/}: error while loading shared libraries: libvcl.so: cannot open shared object file: No such file or directory" >&2
    exit 127 ;;
  fuzz_no_dictionary)
    started
    echo "ParseDictionaryFile: file does not exist or is empty"
    exit 1 ;;
  fuzz_killed_at_start)
    kill -SEGV $$ ;;
  fuzz_silent_at_start)
    exit 3 ;;
  fuzz_crash)
    started; inited
    echo "==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011"
    echo "    #0 0x55 in ParseReply reply.cpp:42"
    unit crash
    exit 1 ;;
  fuzz_crash_on_a_seed)
    started
    echo "==4242==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000"
    unit crash
    exit 1 ;;
  fuzz_leak)
    started; inited
    echo "==4242==ERROR: LeakSanitizer: detected memory leaks"
    unit leak
    exit 1 ;;
  fuzz_died_later)
    started; inited
    echo "==4242==ERROR: libFuzzer: out-of-memory (used: 2100Mb; exceeds: 2048Mb)"
    exit 1 ;;
esac
echo "fake_fuzzer: unknown behaviour ${0##*/}" >&2
exit 99
