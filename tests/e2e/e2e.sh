#!/usr/bin/env bash
# End-to-end cases: the stand-in game under Wine and Xvfb, with OrvelConsole
# in its plug-ins folder (or without it), driven by a script of player actions.
#
#   e2e.sh BUILD_DIR CASE
#
# Each case gets a fresh game folder under BUILD_DIR/e2e/CASE; the game's
# script lives in scripts/CASE.txt (when there is one). A case fails when the
# game's exit code says an expectation failed, or when a check below fails.
set -u
build=$(realpath "$1")
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
game_dir="$build/e2e/$case_name"
plugins="$game_dir/Data/SFSE/Plugins"
log="$plugins/OrvelConsoleLog.txt"
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# setup GAME_EXE [plugin] [layer] [wrong_version] [receiver] [example]: a
# fresh game folder, and what play installs into it.
setup() {
    rm -rf "$game_dir"
    mkdir -p "$plugins"
    standin=(--dir "$game_dir" --keep --prefix "$build/wine/e2e" --no-stop)
    case "$1" in
        standin_game_sl) standin+=(--variant sl) ;;
        standin_game_noraw) standin+=(--variant noraw) ;;
    esac
    shift
    for extra in "$@"; do
        case "$extra" in
            plugin) standin+=(--plugin) ;;
            layer) standin+=(--layer) ;;
            wrong_version) standin+=(--install "$build/standin/wrong_version_plugin.dll") ;;
            receiver) standin+=(--install "$build/standin/receiver_probe.dll") ;;
            waiting) standin+=(--install "$build/standin/WaitingMod.dll") ;;
            example)
                standin+=(--install "$build/examples/ExampleMod.dll"
                    --install "$root/examples/example_mod/ExampleMod.csv") ;;
        esac
    done
}

# play GAME_EXE [game options...]: runs the case's script in the folder setup
# made; 0 when every expectation of the script held.
play() {
    shift
    ORVEL_WINE_TIMEOUT="${E2E_TIMEOUT:-300}" \
        "$root/tools/standin" "$here/scripts/$case_name.txt" "${standin[@]}" -- "$@"
    local rc=$?
    if [ $rc -ne 0 ]; then
        fail "the game exited with $rc"
        grep -h "FAILED" "$game_dir/standin_game.log" 2>/dev/null | head -20
    fi
    return $rc
}

has() { grep -qF -- "$2" "$1" 2>/dev/null || fail "'$1' lacks: $2"; }
lacks() { ! grep -qF -- "$2" "$1" 2>/dev/null || fail "'$1' has: $2"; }
count_of() { grep -cF -- "$2" "$1" 2>/dev/null; }

case "$case_name" in
    game_alone)
        # The stand-in game without plug-ins: its script, its console
        # language through its own functions, its scene, a clean exit.
        setup standin_game
        play standin_game
        has "$game_dir/standin_transcript.txt" "print "
        has "$game_dir/standin_transcript.txt" "event 5 (console ready)"
        [ -s "$game_dir/scene.png" ] || fail "no screenshot"
        ;;
    layer)
        # The D3D11On12 layer without OrvelConsole.
        setup standin_game layer
        play standin_game
        [ -s "$game_dir/layer.png" ] || fail "no screenshot"
        ;;
    loader)
        # A plug-in with a wrong version record is refused; a good one is
        # loaded before the game's first factory.
        setup standin_game plugin wrong_version
        play standin_game
        has "$game_dir/standin_game.log" "wrong_version_plugin.dll: version record incompatible with 1.13.61, refused"
        has "$game_dir/standin_game.log" "OrvelConsole.dll: loaded 'OrvelConsole' by 'Ferrand', load returned true"
        has "$log" " Initializing OrvelConsole..."
        ;;
    startup)
        # Start-up inside the first factory creation: the first two log
        # lines, six hooks and no failure, the broadcast, the self test.
        setup standin_game plugin receiver
        play standin_game
        [ "$(sed -n 1p "$log" | sed 's/^[^>]*>//')" = " Initializing OrvelConsole..." ] || fail "first log line"
        [ "$(sed -n 2p "$log" | sed 's/^[^>]*>//')" = " OrvelConsole Version: 1.4.3" ] || fail "second log line"
        [ "$(count_of "$log" "> Hooking ")" = 6 ] || fail "six Hooking lines"
        lacks "$log" " Failed"
        has "$log" " Self Test Complete"
        has "$log" " HookFunction: CreateSwapChainForHwnd"
        has "$log" " ADD [0]: CommandQueue:"
        has "$log" " Hooked Present, OLD_Present:"
        [ "$(count_of "$game_dir/receiver_probe.txt" "called")" = 1 ] || fail "the receiver probe was not called exactly once"
        has "$game_dir/receiver_probe.txt" "same table as GetOrvelAPI"
        has "$log" "receiver_probe.dll"
        ;;
    interposer)
        # A game taking CreateDXGIFactory2 from sl.interposer.dll.
        setup standin_game_sl plugin
        play standin_game_sl
        has "$log" " Initializing OrvelConsole..."
        has "$log" " Hooked Swapchain:"
        ;;
    player)
        # The player's path with the layer: F1, a command, its answer, Up,
        # F1 again; then a second run restores the history but not the view.
        setup standin_game plugin layer
        play standin_game
        has "$game_dir/standin_transcript.txt" "echo hello"
        has "$plugins/OrvelConsoleOutput.txt" "hello"
        has "$plugins/OrvelConsoleInput.txt" "echo hello"
        has "$plugins/OrvelConsoleConfig.txt" "OrvelConsole"
        has "$log" " DX11_Initialize succeeded"
        case_name=player_again play standin_game
        ;;
    input)
        # Raw input withheld while shown, the cursor released, an unbound
        # key passed through while hidden, a hotkey command, pause on open.
        setup standin_game plugin layer
        cp "$here/scripts/input_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        has "$game_dir/standin_transcript.txt" "command "
        has "$game_dir/standin_transcript.txt" "pause 1"
        has "$game_dir/standin_transcript.txt" "pause 0"
        ;;
    no_raw_input)
        # Without a GetRawInputData import F1 window messages toggle.
        setup standin_game_noraw plugin layer
        play standin_game_noraw
        has "$log" " Hook GetRawInputData: 0000000000000000"
        has "$log" " ui toggled"
        ;;
    stock_wine)
        # No layer: D3D11On12CreateDevice is Wine's stub; the game runs on.
        setup standin_game plugin
        play standin_game
        has "$log" " D3D11On12CreateDevice failed"
        has "$log" " DX11_Initialize failed"
        # Tried again at every shown frame (the script shows it for 10).
        [ "$(count_of "$log" " DX11_Initialize failed")" -ge 8 ] || fail "a new try every shown frame"
        ;;
    lifecycle)
        # Resizes while shown, new swap chains for the same queue and on five
        # queues, the hidden pass-through.
        setup standin_game plugin layer
        play standin_game
        has "$log" " REPLACE [0]:"
        has "$log" " Overwrite[0]:"
        has "$log" " WndProc already hooked"
        [ "$(count_of "$log" " ResizeBuffers: ")" -ge 100 ] || fail "a hundred resizes"
        ;;
    threads_window)
        # Rendering on the window thread, toggles and typing interleaved
        # (about 2 minutes on a fast machine; a 2-core one takes longer).
        setup standin_game plugin layer
        case_name=threads E2E_TIMEOUT=800 play standin_game --render-on-window-thread
        ;;
    threads)
        setup standin_game plugin layer
        E2E_TIMEOUT=800 play standin_game
        ;;
    typing_burst_*)
        # One burst (F1, "echo a", Enter, "echo b", Enter, Tab, "ab"), the
        # game at about 30 or 144 frames a second, rendering on its own thread
        # or on the window thread: every key reaches the field in order, none
        # reaches the game while the overlay is shown.
        setup standin_game plugin layer
        rest=${case_name#typing_burst_}
        options=(--fps "${rest%%_*}")
        [ "${rest#*_}" = window ] && options+=(--render-on-window-thread)
        case_name=typing_burst play standin_game "${options[@]}"
        commands=$(tr -d '\r' <"$game_dir/standin_transcript.txt" | grep -E '^command ' | sed -E 's/^command [^ ]+ //')
        [ "$commands" = "$(printf 'echo a\necho b\nab')" ] ||
            fail "the game ran: $(tr '\n' '|' <<<"$commands"), not: echo a|echo b|ab"
        lacks "$game_dir/standin_transcript.txt" "wm char"
        [ "$(grep -c '^wm keydown' "$game_dir/standin_transcript.txt")" -le 1 ] ||
            fail "key presses reached the game's window procedure while shown"
        ;;
    waiting_command | waiting_command_window)
        # A console command that waits for the window thread while keys are
        # typed, the game rendering on its own thread or on the window thread.
        setup standin_game plugin layer
        options=()
        [ "$case_name" = waiting_command_window ] && options+=(--render-on-window-thread)
        case_name=waiting_command play standin_game "${options[@]}"
        [ "$(tr -d '\r' <"$game_dir/standin_transcript.txt" | grep -c '^command .* ask$')" = 8 ] ||
            fail "not eight asks ran"
        ;;
    waiting_mod)
        setup standin_game plugin layer waiting
        play standin_game
        has "$log" "WaitingMod.dll"
        ;;
    hdr_rgb10a2 | hdr_rgba16f)
        setup standin_game plugin layer
        case_name=hdr play standin_game --format "${case_name#hdr_}"
        ;;
    example_mod)
        # The example mod, built from the public header alone, beside
        # OrvelConsole: its hotkey prints, its tab's button works, its settings
        # and log reach their files.
        setup standin_game plugin layer example
        cp "$here/scripts/example_mod_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        has "$game_dir/standin_transcript.txt" "print "
        has "$log" "ExampleMod.dll"
        ;;
    *)
        echo "e2e: unknown case '$case_name'" >&2
        exit 2
        ;;
esac

if [ $failures -ne 0 ]; then
    echo "e2e $case_name: $failures check(s) failed; files in $game_dir"
    exit 1
fi
echo "e2e $case_name: passed"
