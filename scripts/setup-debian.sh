#!/usr/bin/env bash
# Installs, on Debian 12, whatever the build and the tests need and the machine lacks.
# Sourced by the build scripts; apt-get runs only when a package is missing.
set -euo pipefail

zep_packages=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev python3 python3-fonttools git ccache lld patch
    juce-modules-source juce-tools
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev xvfb xauth
    xdotool x11-utils imagemagick jackd2 openbox gdb
    fonts-wqy-microhei
)

zep_missing=()
for package in "${zep_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        zep_missing+=("$package")
    fi
done

if [ ${#zep_missing[@]} -gt 0 ]; then
    echo "Installing: ${zep_missing[*]}"
    zep_sudo=""
    if [ "$(id -u)" -ne 0 ]; then zep_sudo="sudo"; fi
    $zep_sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $zep_sudo apt-get install -y -qq --no-install-recommends "${zep_missing[@]}"
fi
