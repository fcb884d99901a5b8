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

# setup GAME_EXE [plugin] [layer] [wrong_version] [receiver] [example] [faulty]: a
# fresh game folder, and what play installs into it.
setup() {
    rm -rf "$game_dir"
    mkdir -p "$plugins"
    standin=(--dir "$game_dir" --keep --prefix "$build/wine/e2e" --no-stop)
    case "$1" in
        standin_game_sl) standin+=(--variant sl) ;;
        standin_game_noraw) standin+=(--variant noraw) ;;
        standin_game_nosig) standin+=(--variant nosig) ;;
        standin_game_updated) standin+=(--variant updated) ;;
        standin_game_ambiguous) standin+=(--variant ambiguous) ;;
        standin_game_newversion) standin+=(--variant newversion) ;;
    esac
    shift
    for extra in "$@"; do
        case "$extra" in
            plugin) standin+=(--plugin) ;;
            layer) standin+=(--layer) ;;
            no_system_font) standin+=(--no-system-font) ;;
            wrong_version) standin+=(--install "$build/standin/wrong_version_plugin.dll") ;;
            receiver) standin+=(--install "$build/standin/receiver_probe.dll") ;;
            faulty)
                standin+=(--install "$build/standin/FaultMod.dll"
                    --install "$build/standin/FaultReceiver.dll") ;;
            waiting) standin+=(--install "$build/standin/WaitingMod.dll") ;;
            print_hook) standin+=(--install "$build/standin/PrintHookMod.dll") ;;
            example)
                standin+=(--install "$build/examples/ExampleMod.dll"
                    --install "$root/examples/example_mod/ExampleMod.csv") ;;
            cpp)
                standin+=(--install "$build/examples/ExampleModCpp.dll"
                    --install "$build/standin/DecoratedMod.dll") ;;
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
    # The game proves raw input and its console before the script: when that
    # failed, its one line is the case's whole verdict (nothing after it was
    # played, so every later check would only fail in its wake).
    local unprepared
    unprepared=$(grep -m1 -e "FAILED: raw keyboard input never arrived" \
        -e "FAILED: raw mouse input never arrived" \
        -e "FAILED: the game never printed to its console" "$game_dir/standin_game.log" 2>/dev/null)
    if [ -n "$unprepared" ]; then
        echo "e2e $case_name: ${unprepared#FAILED: }; files in $game_dir"
        exit 1
    fi
    if [ $rc -ne 0 ]; then
        fail "the game exited with $rc"
        grep -h "FAILED" "$game_dir/standin_game.log" 2>/dev/null | head -20
    fi
    return $rc
}

has() { grep -qF -- "$2" "$1" 2>/dev/null || fail "'$1' lacks: $2"; }
lacks() { ! grep -qF -- "$2" "$1" 2>/dev/null || fail "'$1' has: $2"; }
count_of() { grep -cF -- "$2" "$1" 2>/dev/null; }
# rva EXE SYMBOL: the symbol's offset from the image base, as the log
# writes it (0x and upper-case hexadecimal digits).
rva() {
    local base address
    base=$(x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "ImageBase" { print $2 }')
    address=$(x86_64-w64-mingw32-nm "$1" | awk -v s="$2" '$3 == s { print $1 }')
    printf '0x%X' $((16#$address - 16#$base))
}

case "$case_name" in
    external_console)
        # Tools outside the game through the external console's pipe, with
        # OrvelConsoleCli.exe beside the game.
        setup standin_game plugin layer
        cp "$build/bin/OrvelConsoleCli.exe" "$game_dir/"
        play standin_game
        has "$plugins/OrvelConsoleInput.txt" "echo hi"
        has "$plugins/OrvelConsoleConfig.txt" "(internal):External console!0"
        has "$game_dir/hi.out" "hi"
        ;;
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
        # The player's path with the layer: F1, three commands and their
        # answers, searches of the output and the history, F1 again; then a
        # second run recalls the three commands in order.
        setup standin_game plugin layer
        play standin_game
        has "$game_dir/standin_transcript.txt" "echo hello"
        has "$plugins/OrvelConsoleOutput.txt" "hello"
        [ "$(cat "$plugins/OrvelConsoleInput.txt")" = "$(printf 'echo hello\necho second\necho third')" ] ||
            fail "the history file holds the three commands in order"
        has "$plugins/OrvelConsoleConfig.txt" "(internal):Pause Game when OrvelConsole opened!"
        has "$log" " DX11_Initialize succeeded"
        case_name=player_again play standin_game
        [ "$(tail -n 1 "$plugins/OrvelConsoleOutput.txt" | tr -d '\r')" = "the last line" ] ||
            fail "the output file ends in the line printed last"
        # A clean exit ends the log with the line that says so.
        case "$(tail -n 1 "$log")" in
            *"> OrvelConsole stopping: every file written") ;;
            *) fail "the log of a clean exit ends in: $(tail -n 1 "$log")" ;;
        esac
        ;;
    console)
        # The console tab's own keys: text outside ASCII, the suggestion, a
        # search chosen and stepped with F3, lines copied; then a second run
        # whose first Up recalls the newest command, repeats counted once.
        setup standin_game plugin layer
        play standin_game
        has "$plugins/OrvelConsoleInput.txt" "echo été 日本 🙂"
        [ "$(count_of "$plugins/OrvelConsoleInput.txt" "echo beta")" = 3 ] || fail "the file keeps every command"
        for shot in suggestion search marked; do
            [ -s "$game_dir/$shot.png" ] || fail "no $shot screenshot"
        done
        case_name=console_again play standin_game
        ;;
    input)
        # Raw input withheld while shown, the cursor released, an unbound
        # key passed through while hidden, a hotkey command, pause on open;
        # an input tool took the keyboard's raw input before the script, and
        # the game's probe found that out and won it back.
        setup standin_game plugin layer
        cp "$here/scripts/input_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game --raw-keyboard-taken
        has "$game_dir/standin_game.log" "input probe: no raw keyboard record came back, the window claims its input again"
        # The bound key ran its command once, and nothing else ran one.
        [ "$(grep -c '^command ' "$game_dir/standin_transcript.txt")" = 1 ] &&
            tr -d '\r' <"$game_dir/standin_transcript.txt" | grep -qE '^command [0-9A-Fa-f]+ echo from hotkey$' ||
            fail "the hotkey's command ran exactly once"
        has "$game_dir/standin_transcript.txt" "pause 1"
        has "$game_dir/standin_transcript.txt" "pause 0"
        ;;
    fonts)
        # 200 %: the prefix's monospace font at 26 pixels; then the same
        # without it: the built-in font, scaled.
        setup standin_game plugin layer
        cp "$here/scripts/fonts_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        has "$log" "Overlay font: C:\windows\Fonts\DejaVuSansMono.ttf at 26 px"
        has "$game_dir/standin_transcript.txt" "echo sharp"
        cp "$game_dir/fonts.png" "$build/e2e/fonts-system.png" 2>/dev/null
        setup standin_game plugin layer no_system_font
        cp "$here/scripts/fonts_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        has "$log" "Overlay font: built-in, scaled to 200%"
        has "$game_dir/standin_transcript.txt" "echo sharp"
        ;;
    hotkeys)
        # A configuration that gives the toggle's key away, a held key, typing
        # while a hotkey's key is pressed.
        setup standin_game plugin layer
        cp "$here/scripts/hotkeys_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        has "$log" "the overlay now opens with F2"
        # Two opens and two closes: the held F2 counted once.
        [ "$(count_of "$log" " ui toggled")" -eq 4 ] || fail "a held F2 toggled more than once"
        [ "$(count_of "$game_dir/standin_transcript.txt" "echo from f3")" -eq 1 ] ||
            fail "F3 fired while typing, or for the hotkey it was taken from"
        lacks "$plugins/OrvelConsoleConfig.txt" "(hotkeys):OrvelConsole-HotkeyCommand 1!"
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
    threads | threads_window)
        # Toggles and typing interleaved with resizes, rendering on the game's
        # own thread or on the window thread (about 2 minutes on a fast
        # machine; a 2-core one takes longer): every toggle toggled, every
        # character typed while shown reached the field.
        setup standin_game plugin layer
        options=()
        [ "$case_name" = threads_window ] && options=(--render-on-window-thread)
        case_name=threads E2E_TIMEOUT=800 play standin_game "${options[@]}"
        toggles=502 # the script's: two in each of 250 rounds, then one open and one close
        [ "$(count_of "$log" " ui toggled")" = "$toggles" ] ||
            fail "$(count_of "$log" " ui toggled") ' ui toggled' lines for $toggles toggles"
        typed=$(printf 'x%.0s' $(seq 250))
        tr -d '\r' <"$game_dir/standin_transcript.txt" | grep -qE "^command [0-9A-Fa-f]+ $typed\$" ||
            fail "the 250 characters typed while shown did not run as one command"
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
    cpp_mods)
        # The C and the C++ example side by side, and a C++ mod whose receiver
        # was compiled without C linkage: the examples' hotkeys print and the
        # C++ one's signed setting is saved; the other mod is loaded, never
        # called, and the log says what to write instead.
        setup standin_game plugin layer example cpp
        cp "$here/scripts/cpp_mods_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        has "$log" "Sending API pointer to module: "
        has "$log" "ExampleModCpp.dll"
        has "$log" "DecoratedMod.dll exports '_Z20OrvelConsoleReceiverPK8OrvelAPI' but not OrvelConsoleReceiver, so it is never called: declare the receiver with ORVEL_RECEIVER(api)"
        ! grep -q "Sending API pointer to module: .*DecoratedMod.dll" "$log" ||
            fail "the decorated receiver was called"
        has "$plugins/ExampleModCppLog.txt" "Example Mod C++ loaded: interface version 2"
        lacks "$log" "ASSERTION FAILURE"
        ;;
    console_sources)
        # Who printed each line (the game, the example mod), the highlight
        # rules, recall by beginning and Ctrl+R, read off the screen.
        setup standin_game plugin layer example
        cp "$here/scripts/console_sources_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        ;;
    fault_mods)
        # Mods that fault in every place OrvelConsole calls into a mod, beside
        # the example mod: each is switched off alone, says so once in the log,
        # and the game, the overlay and the other mods go on.
        setup standin_game plugin layer example faulty
        cp "$here/scripts/fault_mods_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        for line in \
            "FReceiver stopped: access violation writing 0x0 in OrvelConsoleReceiver at FaultReceiver.dll+0x" \
            "FDraw stopped: access violation writing 0x0 in DrawCallback at FaultMod.dll+0x" \
            "FChild stopped: access violation writing 0x0 in DrawCallback at FaultMod.dll+0x" \
            "FHotkey stopped: integer division by zero in HotkeyCallback at FaultMod.dll+0x" \
            "FConfig stopped: C++ exception in ConfigCallback at FaultMod.dll+0x" \
            "FReceiver re-enabled"; do
            [ "$(count_of "$log" "$line")" = 1 ] || fail "not once in the log: $line"
        done
        # Re-enabled, the receiver's mod drew (and is still running).
        has "$game_dir/standin_transcript.txt" "FReceiver drew"
        [ "$(count_of "$log" "Activating hotkey: Divide")" = 1 ] || fail "a switched-off hotkey fired"
        has "$plugins/OrvelConsoleConfig.txt" "FConfig:Kept!7"
        lacks "$log" "ASSERTION FAILURE"
        ;;
    crash)
        # The game faults in its own code: without OrvelConsole and with it,
        # it ends the same way; with it, the log's last line names the place.
        setup standin_game
        case_name=crash play standin_game
        alone=$?
        failures=0
        setup standin_game plugin layer
        play standin_game
        with=$?
        failures=0
        # Under Wine a crashed process ends with the code's low byte (5) or,
        # when the server ends it first, by SIGKILL (137): either is the end
        # of a crash. A timeout (124) or a clean exit is not.
        crashed() { [ "$1" = 5 ] || [ "$1" = 137 ]; }
        crashed $alone || fail "the game alone did not end in its crash ($alone)"
        crashed $with || fail "the game ended with $with, alone with $alone"
        has "$plugins/OrvelConsoleOutput.txt" "the last words before the crash"
        last=$(tail -n 1 "$log")
        case "$last" in
            *"> Unhandled exception 0xC0000005 (access violation writing 0x0) at standin_game.exe+0x"*) ;;
            *) fail "the log's last line: $last" ;;
        esac
        ;;
    mod_menu)
        # The Mod Menu as a player uses it, read from the screen: a number
        # typed into the example mod's setting and saved, its hotkey bound
        # again; the next run shows both.
        setup standin_game plugin layer example
        cp "$here/scripts/example_mod_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game
        case_name=mod_menu_again play standin_game
        has "$plugins/OrvelConsoleConfig.txt" "Example Mod:Greetings!7"
        ;;
    windows)
        # Another module subclasses the game window after OrvelConsole, then
        # a new swap chain; a second window, two presenting threads, a chain
        # out of the table presenting again.
        setup standin_game plugin layer
        play standin_game
        [ "$(count_of "$log" " Input Hook: OLD_Wndproc:")" = 2 ] || fail "each window subclassed once"
        [ "$(count_of "$log" " Present on untracked swap chain")" = 1 ] || fail "the untracked chain logged once"
        has "$game_dir/standin_transcript.txt" "window2 keydown 81"
        ;;
    wrapper)
        # A wrapper factory and swap chain, capture hooks before and after.
        setup standin_game plugin layer
        play standin_game --wrapper --capture-before
        has "$log" " DX11_Initialize succeeded"
        lacks "$log" "reached again inside a Present"
        # The tool after OrvelConsole: its factory wraps the one DXGI made.
        setup standin_game plugin layer
        play standin_game --wrapper-after --capture-before
        has "$log" " DX11_Initialize succeeded"
        ;;
    present1)
        setup standin_game plugin layer
        play standin_game --present1
        has "$log" " Hooked Present1, OLD_Present1:"
        has "$log" " Hooked ResizeBuffers1, OLD_ResizeBuffers1:"
        ;;
    device_lost)
        # Present reports a lost device; then a minimised window.
        setup standin_game plugin layer
        play standin_game --capture-before
        [ "$(count_of "$log" " DXGI_ERROR_DEVICE_REMOVED || DXGI_ERROR_DEVICE_RESET")" = 3 ] || fail "three lost-device lines"
        [ "$(count_of "$log" " of a lost device: no overlay on it")" = 1 ] || fail "the lost chain logged once"
        has "$log" " Swapchain::Present returned error: 142213121"
        [ "$(count_of "$log" " DX11_Initialize succeeded")" -ge 3 ] || fail "the renderer came back"
        ;;
    resize_hidden)
        setup standin_game plugin layer
        play standin_game
        has "$log" " ResizeBuffers1: "
        ;;
    long_copy)
        # Every line of a long output copied, the overlay closed at once.
        setup standin_game plugin layer
        play standin_game
        ;;
    startup_threads)
        # Start-up once across four threads and a first failed creation.
        setup standin_game plugin layer
        play standin_game --startup-factories 4 --first-factory-fails
        [ "$(count_of "$log" " Initializing OrvelConsole...")" = 1 ] || fail "start-up ran more than once"
        [ "$(count_of "$log" " HookFunction: CreateSwapChainForHwnd")" = 1 ] || fail "the creation hook installed more than once"
        # The creation hook only once start-up has finished.
        hook_line=$(grep -nF " HookFunction: CreateSwapChainForHwnd" "$log" | head -1 | cut -d: -f1)
        done_line=$(grep -nF " Self Test Complete" "$log" | head -1 | cut -d: -f1)
        [ -n "$hook_line" ] && [ -n "$done_line" ] && [ "$hook_line" -gt "$done_line" ] || fail "the creation hook came before start-up finished"
        [ "$(count_of "$log" " Hook GetRawInputData:")" = 1 ] || fail "the raw-input import hooked more than once"
        ;;
    layer_failures)
        # Each failing step of the renderer's build, one run each.
        setup standin_game plugin layer
        ORVEL_LAYER_FAIL=CreateWrappedResource play standin_game
        has "$log" " g_d3d11on12device->CreateWrappedResource failed"
        has "$log" " DX11_Initialize failed"
        setup standin_game plugin layer
        ORVEL_LAYER_FAIL=CreateRenderTargetView play standin_game
        has "$log" " d3d11device->CreateRenderTargetView failed"
        setup standin_game plugin layer
        play standin_game --wrapper-fail-get-buffer
        has "$log" " swapchain->GetBuffer failed"
        ;;
    missing_signature)
        # A game version without the console-event signature: one failure
        # line, the console not ready, everything else at work.
        setup standin_game_nosig plugin layer
        case_name=startup_threads play standin_game_nosig
        has "$log" " Failed to hook OnStartingConsoleCommand"
        [ "$(count_of "$log" " Failed")" = 1 ] || fail "one failure line"
        has "$log" " DX11_Initialize succeeded"
        has "$plugins/OrvelConsoleOutput.txt" "[ambient] tick"
        ;;
    game_update)
        # A game update changed the print function: the log says it is
        # missing and names the place nearest its signature; then the
        # players' file (bad lines, a line for another version, the line
        # that fits) brings the console's output back, on screen.
        setup standin_game_updated plugin layer
        case_name=game_update_missing play standin_game_updated
        exe="$build/standin/standin_game_updated.exe"
        has "$log" " Game version: 1.13.61"
        has "$log" " Failed to find ConsolePrint"
        has "$log" " ConsolePrint: nearest to signature 1 at standin_game_updated.exe+$(rva "$exe" GameConsolePrint), 29 of 31 bytes match: 48 85 D2 0F 84 ?? ?? 00 00 48 89 5C 24 ?? 55 56 57 41 56 41 57 48 89 E5 48 83 EC ?? 4C 8B FA"
        [ "$(count_of "$log" " Failed")" = 1 ] || fail "one failure line"
        cp "$here/scripts/game_update_signatures.txt" "$plugins/OrvelConsoleSignatures.txt"
        case_name=game_update_console play standin_game_updated
        lacks "$log" " Failed"
        has "$log" " OrvelConsoleSignatures.txt: 3 signature line(s), 3 bad line(s)"
        has "$log" " OrvelConsoleSignatures.txt line 3 not used: unknown function 'ConsoleWrite'"
        has "$log" " OrvelConsoleSignatures.txt line 4 not used: bad token 'D'"
        has "$log" " OrvelConsoleSignatures.txt line 8 not used: the same as line 6"
        has "$log" " OrvelConsoleSignatures.txt line 5 is for game version 1.14.70, not 1.13.61: skipped"
        has "$log" " GetFormByID: OrvelConsoleSignatures.txt line 7: +99999999 from standin_game_updated.exe+"
        has "$log" " GetFormByID: signature 1 of 2, at"
        has "$log" " ConsolePrint: OrvelConsoleSignatures.txt line 6, at standin_game_updated.exe+$(rva "$exe" GameConsolePrint)"
        has "$plugins/OrvelConsoleOutput.txt" "hello"
        [ "$(cmp -s "$here/scripts/game_update_signatures.txt" "$plugins/OrvelConsoleSignatures.txt" && echo same)" = same ] ||
            fail "the signature file is never written"
        ;;
    game_field)
        # One signature matching twice: nothing hooked there, both places
        # named, the game runs. A module that hooked the print function
        # first: found all the same, both hooks see every print. A game
        # version outside the ones named: said, and nothing refused.
        setup standin_game_ambiguous plugin layer
        case_name=game_help_ambiguous play standin_game_ambiguous
        exe="$build/standin/standin_game_ambiguous.exe"
        has "$log" " Hooking ExecuteCommand"
        has "$log" " Failed to find ExecuteCommand"
        has "$log" " ExecuteCommand: signature 1 of 2 matches at standin_game_ambiguous.exe+$(rva "$exe" GameExecuteCommand) and standin_game_ambiguous.exe+$(rva "$exe" GameExecuteCommandOld), not used"
        lacks "$log" " ExecuteCommand: nearest"
        has "$log" " Game_ConsoleRun was null when running command: 'echo kept'"
        has "$plugins/OrvelConsoleInput.txt" "echo kept"
        lacks "$game_dir/standin_transcript.txt" "echo kept"

        setup standin_game plugin layer print_hook
        case_name=game_update_console play standin_game
        lacks "$log" " Failed"
        has "$log" " ConsolePrint: signature 1 of 2, found in the game executable's file at standin_game.exe+$(rva "$build/standin/standin_game.exe" GameConsolePrint)"
        has "$log" " ConsolePrint is already hooked by PrintHookMod.dll+0x"
        [ "$(count_of "$game_dir/PrintHookMod.txt" "hello")" = 1 ] || fail "the other module's hook saw the answer once"
        [ "$(count_of "$plugins/OrvelConsoleOutput.txt" "hello")" = 1 ] || fail "the console's output holds the answer once"
        tr -d '\r' <"$plugins/OrvelConsoleOutput.txt" >"$game_dir/output_lines.txt"
        tr -d '\r' <"$game_dir/PrintHookMod.txt" >"$game_dir/hook_lines.txt"
        grep -vxFf "$game_dir/hook_lines.txt" "$game_dir/output_lines.txt" >"$game_dir/unseen.txt" &&
            fail "lines of the output that the other module's hook did not see: $(head -3 "$game_dir/unseen.txt")"

        setup standin_game_newversion plugin layer
        case_name=game_help_version play standin_game_newversion
        has "$log" " Game version: 1.14.70"
        has "$log" " Game version 1.14.70 lies outside the versions this OrvelConsole names (1.11.36 - 1.13.61): the signatures decide what works"
        lacks "$log" " Failed"
        ;;
    broadcast)
        # A module under C:\WINDOWS\ (in lower case) with the receiver is
        # never asked; modules without the export get no line.
        setup standin_game plugin layer receiver
        cp "$build/standin/receiver_probe.dll" "$game_dir/system_probe.dll"
        case_name=startup_threads play standin_game --system-module system_probe.dll
        [ "$(count_of "$game_dir/receiver_probe.txt" "called")" = 1 ] || fail "the system module's receiver was called"
        [ "$(count_of "$log" " Sending API pointer to module:")" = 2 ] || fail "a line for a module without the receiver"
        lacks "$log" "system_probe.dll"
        ;;
    gamepad)
        # The pad through the tests' XInput layer, in Steam's handheld session.
        setup standin_game plugin layer
        SteamDeck=1 SteamGameId=1716740 play standin_game --fps 60
        has "$plugins/OrvelConsoleConfig.txt" '(internal):Gamepad toggle!"L3+R3"'
        # The chord's buttons held together never reached the game.
        while read -r _ _ seen; do
            [ "$seen" = none ] && continue
            [ $((seen & 0x00C0)) -ne $((0x00C0)) ] || fail "the game saw the chord: $seen"
        done < <(grep "^pad seen" "$game_dir/standin_transcript.txt")
        has "$log" " steam://open/keyboard failed"
        ;;
    overlay_layout)
        # Buffers of a fixed size, and a window position saved far outside
        # the display in Dear ImGui's own file.
        setup standin_game plugin layer
        printf '[Window][OrvelConsole]\nPos=5000,5000\nSize=640,360\nCollapsed=0\n' > "$game_dir/imgui.ini"
        play standin_game --fixed-buffers --fps 60
        ;;
    keys_by_messages)
        # A game that reads its keys through window messages only.
        setup standin_game plugin layer
        cp "$here/scripts/keys_by_messages_config.txt" "$plugins/OrvelConsoleConfig.txt"
        play standin_game --keys-by-messages --fps 60
        transcript="$game_dir/standin_transcript.txt"
        [ "$(count_of "$transcript" "echo by message")" -eq 2 ] || fail "F3 did not run its command once per press"
        lacks "$transcript" "wm keydown 114"
        lacks "$transcript" "wm keydown 112"
        has "$transcript" "wm keydown 81"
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
