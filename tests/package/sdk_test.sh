#!/usr/bin/env bash
# The SDK builds mods on its own: unpacked into an empty folder, its examples
# (C and C++) build with mingw-w64 from there, by the read-me's own commands
# run as they are written, against the header it ships, into DLLs with the
# loader's and OrvelConsole's exports under their plain names. The header's
# printf-like slots have their arguments checked.
# It also holds the external console's client, as built.
#   sdk_test.sh WORK_DIR CLI
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
cli=$2
rm -rf "$work"
mkdir -p "$work/staged" "$work/empty"
fail() { echo "FAILED: $*"; exit 1; }
"$root/tools/package-sdk" "$work/staged" 9.9.9 "$cli" >/dev/null || fail "tools/package-sdk"
(cd "$work/empty" && cmake -E tar xf "$work/staged/OrvelConsole-SDK-9.9.9.zip") || fail "unpack"
sdk="$work/empty/OrvelConsole-SDK-9.9.9"
listing=$(cd "$sdk" && find . -type f | sort)
expected=$(printf '%s\n' ./README.txt ./mod-authors.md ./include/orvel_console.h \
    ./cmake/mingw-w64-x86_64.cmake ./example_mod/CMakeLists.txt ./example_mod/example_mod.c \
    ./example_mod/ExampleMod.csv ./example_mod_cpp/CMakeLists.txt \
    ./example_mod_cpp/example_mod.cpp ./bin/OrvelConsoleCli.exe | sort)
[ "$listing" = "$expected" ] || fail "the SDK lists: $listing"
cmp -s "$root/include/orvel_console.h" "$sdk/include/orvel_console.h" || fail "header differs"
cmp -s "$cli" "$sdk/bin/OrvelConsoleCli.exe" || fail "OrvelConsoleCli.exe differs"
grep -q "OrvelConsole SDK 9.9.9" "$sdk/README.txt" || fail "read-me without its version"
# The guide in the SDK speaks of the SDK's folders, not of the repository's.
for text in "examples/example_mod" "--preset" "tools/" "build/windows" "<!--"; do
    ! grep -qF -- "$text" "$sdk/mod-authors.md" || fail "the SDK's guide mentions $text"
done
grep -qF "example_mod_cpp/" "$sdk/mod-authors.md" || fail "the SDK's guide lacks the C++ example"

# The read-me's mingw-w64 commands, exactly as written there, run from a copy
# of the unpacked folder somewhere else (so nothing outside it is reached).
commands=$(awk '/^mingw-w64 on Linux/ { inside = 1; next }
                inside && /^    / { sub(/^    /, ""); print; next }
                inside && /^[^ ]/ && seen { exit }
                inside && /^    / { seen = 1 }' "$sdk/README.txt")
[ "$(grep -c '^cmake' <<<"$commands")" = 4 ] || fail "the read-me's mingw-w64 commands: $commands"
cp -r "$sdk" "$work/moved"
while IFS= read -r command; do
    echo "sdk: $ $command"
    (cd "$work/moved" && bash -c "$command") >>"$work/commands.log" 2>&1 || {
        tail -30 "$work/commands.log"
        fail "the read-me's command fails: $command"
    }
done <<<"$commands"

check_exports() { # DLL
    [ -f "$1" ] || fail "no $1"
    local exports imports
    exports=$(x86_64-w64-mingw32-objdump -p "$1")
    for symbol in OrvelConsoleReceiver SFSEPlugin_Load SFSEPlugin_Version; do
        grep -q "\] $symbol$" <<<"$exports" || fail "$(basename "$1") does not export $symbol"
    done
    imports=$(grep "DLL Name" <<<"$exports" | tr -d ' \t' | sort -u)
    ! grep -qi "orvel" <<<"$imports" || fail "$(basename "$1") links against OrvelConsole: $imports"
}
check_exports "$work/moved/build/ExampleMod.dll"
[ -f "$work/moved/build/ExampleMod.csv" ] || fail "no ExampleMod.csv beside it"
check_exports "$work/moved/build_cpp/ExampleModCpp.dll"

# A wrong argument to a printf-like slot is a warning, in C and in C++.
probe='#include "orvel_console.h"
void probe(const OrvelAPI* api) { char b[8]; api->draw->Text("%s", 5); api->std->Snprintf(b, 8, "%d", "x"); }'
for language in c c++; do
    out=$(x86_64-w64-mingw32-gcc-posix -x "$language" -fsyntax-only -Wformat -I "$sdk/include" - \
        <<<"$probe" 2>&1)
    [ "$(grep -c "Wformat" <<<"$out")" -ge 2 ] || fail "no format warnings in $language: $out"
done
echo "sdk: both examples build from the unpacked SDK by the read-me's commands"
