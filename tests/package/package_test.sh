#!/usr/bin/env bash
# The package holds exactly the DLL, its read-me, the external console's
# client and the example signature file (under a name the DLL does not
# read), in the folders a player
# unpacks into the game folder: nothing of the tests, the stand-in game, the
# test-only d3d11.dll or the example mod.
#   package_test.sh DLL WORK_DIR
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
dll=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
"$root/tools/package" "$dll" "$work" 9.9.9 >/dev/null || { echo "FAILED: tools/package"; exit 1; }
listing=$(cd "$work" && cmake -E tar tf "OrvelConsole-9.9.9.zip" | sed 's|/$||' | sort)
expected=$(printf '%s\n' Data Data/SFSE Data/SFSE/Plugins Data/SFSE/Plugins/OrvelConsole-ReadMe.txt \
    Data/SFSE/Plugins/OrvelConsoleSignatures-Example.txt Data/SFSE/Plugins/OrvelConsole.dll \
    Data/SFSE/Plugins/OrvelConsoleCli.exe | sort)
if [ "$listing" != "$expected" ]; then
    echo "FAILED: the package lists"
    echo "$listing"
    exit 1
fi
cmp -s "$dll" "$work/OrvelConsole-9.9.9/Data/SFSE/Plugins/OrvelConsole.dll" || { echo "FAILED: DLL differs"; exit 1; }
[ ! -e "$work/OrvelConsole-9.9.9/Data/SFSE/Plugins/OrvelConsoleSignatures.txt" ] ||
    { echo "FAILED: an active signature file in the package"; exit 1; }
cmp -s "$(dirname "$dll")/OrvelConsoleCli.exe" "$work/OrvelConsole-9.9.9/Data/SFSE/Plugins/OrvelConsoleCli.exe" ||
    { echo "FAILED: OrvelConsoleCli.exe differs"; exit 1; }
# A Windows console program, not a DLL of the loader's.
x86_64-w64-mingw32-objdump -p "$work/OrvelConsole-9.9.9/Data/SFSE/Plugins/OrvelConsoleCli.exe" |
    grep -q "Subsystem.*(Windows CUI)" || { echo "FAILED: OrvelConsoleCli.exe is no console program"; exit 1; }
echo "package listing: as expected"
