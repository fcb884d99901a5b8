#!/usr/bin/env bash
# The overlay's frame cost in the stand-in game under Wine (windows preset):
#   hidden: median frame with the hook / without it, alternating in one run
#   shown:  median frame with 1,000,000 output lines / with 1,000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
game="$build/bench-overlay"
ORVEL_WINE_TIMEOUT=600 "$root/tools/standin" "$root/bench/overlay_frames.txt" --dir "$game" \
    --prefix "$build/wine/bench" --plugin --layer -- --bench
grep '^measure' "$game/standin_game.log"
awk '
/^measure hidden:/ { for (i = 1; i <= NF; i++) if ($i == "ratio") hidden = $(i + 1) }
/^measure shown_1k:/ { k = $5 }
/^measure shown_1M:/ { m = $5 }
END {
    printf "hidden overlay: frame with the hook / without = %.4f (target <= 1.02)\n", hidden
    if (k > 0) printf "shown overlay: frame with 1M lines / with 1k = %.4f (target <= 1.1)\n", m / k
}' "$game/standin_game.log"
