#!/usr/bin/env bash
# Grabs every window of both plug-ins and the daemon's prompt in English and in Chinese, as the window test opens them
# (with their pictures decoded), on an X server of the given size and scale:
# scripts/grab-windows.sh [--size WIDTHxHEIGHT] [--scale FACTOR] [build folder] [picture folder]
# The screen is 1920x1080 at scale 1 unless told otherwise; the pictures go to <build>/window-grabs/<size>@<scale>
# unless a folder is named, in a folder of each program (dock, filemanager, daemon). Each run starts with an empty
# picture folder. A case whose window check fails is named at the end, and the script then exits with 1.
set -eu
usage() {
    echo "usage: $0 [--size WIDTHxHEIGHT] [--scale FACTOR] [build folder] [picture folder]" >&2
    exit 2
}
size=1920x1080
scale=1
positional=()
while [ $# -gt 0 ]; do
    case $1 in
    --size)
        [ $# -ge 2 ] || usage
        size=$2
        shift 2
        ;;
    --scale)
        [ $# -ge 2 ] || usage
        scale=$2
        shift 2
        ;;
    -*) usage ;;
    *)
        positional+=("$1")
        shift
        ;;
    esac
done
[ ${#positional[@]} -le 2 ] || usage
[[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "$0: --size takes WIDTHxHEIGHT, as 1366x768" >&2; exit 2; }
[[ $scale =~ ^[0-9]+([.][0-9]+)?$ ]] && [[ ! $scale =~ ^0+([.]0*)?$ ]] ||
    { echo "$0: --scale takes a positive number, as 2 or 1.5" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${positional[0]:-$source_dir/build}" && pwd)
pictures=${positional[1]:-$build/window-grabs/$size@$scale}
rm -rf "$pictures"
mkdir -p "$pictures"
pictures=$(cd "$pictures" && pwd)
failed=()
for plugin in dock filemanager daemon; do
    for language in en_US zh_CN; do
        PAIRDESK_BUILD_DIR=$build PAIRDESK_SOURCE_DIR=$source_dir \
            PAIRDESK_PICTURE_DECODER=$build/records/pairdesk-picture-decoder \
            PAIRDESK_WINDOW_GRABS=$pictures LC_ALL=$language.UTF-8 QT_SCALE_FACTOR=$scale \
            "$source_dir/tests/support/isolate.sh" "$source_dir/tests/support/xvfb.sh" "$size" \
            "$build/tests/windows/tst_window_texts_$plugin" -silent readsRight || failed+=("$plugin $language")
    done
done
echo "grabs in $pictures"
if [ ${#failed[@]} -gt 0 ]; then
    echo "window checks failed: ${failed[*]}" >&2
    exit 1
fi
