#!/usr/bin/env bash
# The SDK builds a mod on its own: unpacked into an empty folder, its example
# builds with mingw-w64 from there, against the header it ships, into a DLL
# with the loader's and OrvelConsole's exports.
#   sdk_test.sh WORK_DIR
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work/staged" "$work/empty"
fail() { echo "FAILED: $*"; exit 1; }
"$root/tools/package-sdk" "$work/staged" 9.9.9 >/dev/null || fail "tools/package-sdk"
(cd "$work/empty" && cmake -E tar xf "$work/staged/OrvelConsole-SDK-9.9.9.zip") || fail "unpack"
sdk="$work/empty/OrvelConsole-SDK-9.9.9"
listing=$(cd "$sdk" && find . -type f | sort)
expected=$(printf '%s\n' ./README.txt ./mod-authors.md ./include/orvel_console.h \
    ./cmake/mingw-w64-x86_64.cmake ./example_mod/CMakeLists.txt ./example_mod/example_mod.c \
    ./example_mod/ExampleMod.csv | sort)
[ "$listing" = "$expected" ] || fail "the SDK lists: $listing"
cmp -s "$root/include/orvel_console.h" "$sdk/include/orvel_console.h" || fail "header differs"
grep -q "OrvelConsole SDK 9.9.9" "$sdk/README.txt" || fail "read-me without its version"
# Built from the unpacked folder alone: a copy of it somewhere else works too,
# so nothing outside it is reached.
cp -r "$sdk" "$work/moved"
(cmake -S "$work/moved/example_mod" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/moved/cmake/mingw-w64-x86_64.cmake" >"$work/configure.log" 2>&1 &&
    cmake --build "$work/build" >"$work/build.log" 2>&1) || {
    cat "$work/configure.log" "$work/build.log" 2>/dev/null | tail -30
    fail "the example does not build from the SDK"
}
dll="$work/build/ExampleMod.dll"
[ -f "$dll" ] || fail "no ExampleMod.dll"
[ -f "$work/build/ExampleMod.csv" ] || fail "no ExampleMod.csv beside it"
exports=$(x86_64-w64-mingw32-objdump -p "$dll")
for symbol in OrvelConsoleReceiver SFSEPlugin_Load SFSEPlugin_Version; do
    grep -q "\] $symbol$" <<<"$exports" || fail "ExampleMod.dll does not export $symbol"
done
imports=$(grep "DLL Name" <<<"$exports" | tr -d ' \t' | sort -u)
grep -qi "orvel" <<<"$imports" && fail "the example links against OrvelConsole: $imports"
echo "sdk: the example builds from the unpacked SDK"
