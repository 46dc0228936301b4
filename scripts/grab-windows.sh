#!/usr/bin/env bash
# Grabs every window of both plug-ins in English and in Chinese, as the window test opens them, on an X server of
# 1920 x 1080: scripts/grab-windows.sh [build folder] [picture folder]. Each run starts with an empty picture folder.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
pictures=${2:-$build/window-grabs}
rm -rf "$pictures"
mkdir -p "$pictures"
pictures=$(cd "$pictures" && pwd)
for plugin in dock filemanager; do
    for language in en_US zh_CN; do
        PAIRDESK_BUILD_DIR=$build PAIRDESK_WINDOW_GRABS=$pictures LC_ALL=$language.UTF-8 \
            "$source_dir/tests/support/isolate.sh" "$source_dir/tests/support/xvfb.sh" 1920x1080 \
            "$build/tests/windows/tst_window_texts_$plugin" -silent || true
    done
done
echo "grabs in $pictures"
