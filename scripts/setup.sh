#!/usr/bin/env bash
# Installs the missing Debian packages of scripts/packages.txt, configures the build folder and
# builds the given targets (all of them when none is given).
# Usage: scripts/setup.sh <build-dir> [target...] [-Dcmake-option...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
shift || true
targets=()
cmake_args=()
for arg in "$@"; do
    case "$arg" in
        -*) cmake_args+=("$arg") ;;
        *) targets+=(--target "$arg") ;;
    esac
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
# A line "a | b" names alternatives: any one installed will do, else the first is installed.
mapfile -t wanted < <(grep -v '^\s*#' "$top/scripts/packages.txt" | sed '/^\s*$/d')
missing=()
for line in "${wanted[@]}"; do
    found=""
    IFS='|' read -ra choices <<<"$line"
    for p in "${choices[@]}"; do
        p=$(echo $p)
        installed "$p" && found=1 && break
    done
    [ -n "$found" ] || missing+=("$(echo ${choices[0]})")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
cmake --build "$build" "${targets[@]}"
