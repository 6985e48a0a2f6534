#!/usr/bin/env bash
# Torvellin's one entry point for building, installing and testing.
#
#   ./build.sh install   Debian packages, Release build, plug-in copied to ~/.clap
#   ./build.sh test      Debian packages, build, the whole test suite
#   ./build.sh asan      the test suite built with AddressSanitizer and UBSan
#   ./build.sh tsan      the concurrency tests built with ThreadSanitizer
#   ./build.sh bench     the benchmarks (not a pass/fail gate)
#
# VESKA_WERROR=1 turns warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")"

# Every package the build, the tests and the benchmarks need on Debian 12.
PACKAGES=(
    build-essential cmake ninja-build pkg-config file
    libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
    valgrind
    libimgui-dev libstb-dev libpng-dev fonts-roboto-unhinted libcairo2-dev libfreetype-dev
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgbm1
    libx11-dev libx11-xcb-dev libxcb1-dev libxkbcommon-dev libxkbcommon-x11-dev
    libvulkan-dev mesa-vulkan-drivers glslang-tools vulkan-validationlayers
    xvfb xauth xdotool x11-utils
)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "build.sh: installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 4; }

# configure_and_build <dir> <cmake args...>
configure_and_build() {
    local dir=$1; shift
    local werror=OFF
    [ "${VESKA_WERROR:-0}" = "1" ] && werror=ON
    cmake -S . -B "$dir" -G Ninja -DVESKA_WERROR=$werror "$@"
    cmake --build "$dir" -j "$(jobs)"
}

run_tests() {
    local dir=$1
    ctest --test-dir "$dir" --output-on-failure -j "$(jobs)" --timeout 600
}

cmd=${1:-}
case "$cmd" in
    install)
        install_packages
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_TESTS=OFF
        mkdir -p "$HOME/.clap"
        rm -rf "$HOME/.clap/Torvellin.clap"
        cp build/release/plugins/torvellin/Torvellin.clap "$HOME/.clap/Torvellin.clap"
        if [ -d build/release/plugins/torvellin/Torvellin.presets ]; then
            rm -rf "$HOME/.clap/Torvellin.presets"
            cp -r build/release/plugins/torvellin/Torvellin.presets "$HOME/.clap/"
        fi
        # The editor embeds the Roboto faces; their licence travels with the plug-in.
        mkdir -p "$HOME/.clap/Torvellin.licences"
        cp build/release/widgets/licences/* "$HOME/.clap/Torvellin.licences/"
        echo "Installed $HOME/.clap/Torvellin.clap"
        ;;
    test)
        install_packages
        configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
        run_tests build/test
        ;;
    asan)
        install_packages
        configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVESKA_SANITIZE=address,undefined
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_tests build/asan
        ;;
    tsan)
        install_packages
        configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DVESKA_SANITIZE=thread
        # The tests whose threads meet in shared cells and queues.
        TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$(jobs)" \
            --timeout 600 -R 'Concurrent|TransportCell|StateQueue|EditQueue|CrossThread'
        ;;
    bench)
        install_packages
        configure_and_build build/bench -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_BENCH=ON -DVESKA_BUILD_TESTS=OFF
        for b in build/bench/bench/*_bench; do "$b"; done
        ;;
    *)
        echo "usage: ./build.sh install|test|asan|tsan|bench" >&2
        exit 2
        ;;
esac
