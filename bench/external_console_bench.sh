#!/usr/bin/env bash
# The external console in the stand-in game under Wine (windows preset), at
# 60 frames a second:
#   run:    frames from a request to its answer (target: at most 2)
#   follow: the best median frame of three turns with a following client
#           while the game prints 10,000 lines a second, over the best of
#           three turns without one (target <= 1.02)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
game="$build/bench-external-console"
rm -rf "$game"
mkdir -p "$game"
cp "$build/bin/OrvelConsoleCli.exe" "$game/"
ORVEL_WINE_TIMEOUT=600 "$root/tools/standin" "$root/bench/external_console_frames.txt" --dir "$game" --keep \
    --prefix "$build/wine/bench" --plugin --layer -- --fps 60 --max-frames 40000
grep '^measure' "$game/standin_game.log"
awk '
/^measure run_frames:/ { median = $4; worst = $6 }
/^measure lines_alone_/ { v = $5; if (alone == "" || v < alone) alone = v }
/^measure lines_followed_/ { v = $5; if (followed == "" || v < followed) followed = v }
END {
    printf "run answered: median %d, worst %d frames at 60 fps (target <= 2)\n", median, worst
    if (alone > 0) printf "10,000 lines/s: frame with a following client / without = %.4f (target <= 1.02)\n", followed / alone
}' "$game/standin_game.log"
