#!/usr/bin/env bash
# Installs the packages needed to build and test pairdesk; only what is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config ninja-build
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libsqlite3-dev qttools5-dev qttools5-dev-tools
    libqt5x11extras5-dev libqt5svg5-dev libxcb1-dev
    libssl-dev openssl libcpp-httplib-dev libpaho-mqtt-dev libcjson-dev libqrencode-dev libfontconfig-dev
    libglib2.0-dev libglib2.0-bin shared-mime-info libgtest-dev zlib1g-dev libpng-dev
    dbus dbus-x11 xvfb xauth x11-apps x11-utils imagemagick fonts-dejavu-core fonts-wqy-microhei fonts-noto-cjk fonts-noto-core zbar-tools
    sqlite3 mosquitto mosquitto-clients avahi-daemon avahi-utils iproute2 curl jq iputils-ping xclip
    clang-14 libclang-rt-14-dev xxd lsof procps systemd faketime gdb
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: nothing to install"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
