#!/bin/sh
# Runs a test program with the umockdev preload. The preloaded library then comes before a
# sanitizer runtime in the library list, which the sanitizers would otherwise refuse.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}verify_interceptors=0"
export ASAN_OPTIONS TSAN_OPTIONS
exec umockdev-wrapper "$@"
