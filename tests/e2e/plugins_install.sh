#!/usr/bin/env bash
# Installs under a prefix other than /usr and loads each plug-in from there in its host (tst_installed_plugins).
# "decoder" (the default): the plug-in reads the prefix's settings file, which the install wrote, and decodes through
# the helper it names. The helper is named here by a copy of the installed one, so that only a plug-in that read the
# file runs it. "translations": in a Chinese session whose data folders hold nothing of pairdesk, and in one whose
# data folder holds copies of them, the plug-in reads its translations from the prefix.
set -u
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

prefix="$TMPDIR/prefix"
conf="$prefix/etc/pairdesk/pairdesk-client.conf"
cmake --install "$PAIRDESK_BUILD_DIR" --prefix "$prefix" >"$TMPDIR/install.log" 2>&1 ||
    fail "install into $prefix: $(cat "$TMPDIR/install.log")"

# run_rows <function> [env options and assignments...]: each row of the test function, with the plug-ins' own settings file.
run_rows() {
    local function=$1 row
    shift
    for row in dock "file manager"; do
        env -u PAIRDESK_CLIENT_CONFIG "$@" PAIRDESK_INSTALL_PREFIX="$prefix" \
            "$PAIRDESK_BUILD_DIR/tests/client/tst_installed_plugins" "$function:$row" ||
            fail "the $row plug-in installed under $prefix"
    done
}

case "${1:-decoder}" in
decoder)
    installed="$prefix/libexec/pairdesk/pairdesk-picture-decoder"
    grep -qxF "pictureDecoder=$installed" "$conf" || fail "$conf does not name $installed"
    named="$prefix/libexec/pairdesk/decoder-named-by-settings"
    cp "$installed" "$named" || fail "copy of $installed"
    sed -i "s|^pictureDecoder=.*|pictureDecoder=$named|" "$conf"
    run_rows decodesThroughThePrefixHelper PAIRDESK_SETTINGS_DECODER="$named"
    ;;
translations)
    # Whatever the machine holds in /usr/share, the plug-ins look only in the prefix and in an empty folder.
    for folder in /usr/share/pairdesk /usr/share/pairdesk-plugin; do
        [ -e "$folder" ] && echo "$folder exists; the plug-ins are told not to look in /usr/share"
    done
    empty="$TMPDIR/empty-share"
    mkdir -p "$empty"
    grep -qxF ";systemDataFolder=/usr/share" "$conf" || fail "$conf does not name /usr/share as the system's"
    sed -i "s|^;systemDataFolder=.*|systemDataFolder=$empty|" "$conf"
    chinese=(-u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8 LANGUAGE=zh_CN)
    run_rows readsThePrefixTranslations "${chinese[@]}" XDG_DATA_DIRS="$empty"
    # A session's data folder that holds them too comes after the prefix.
    copies="$TMPDIR/session-share"
    for name in pairdesk pairdesk-plugin; do
        mkdir -p "$copies/$name" && cp -r "$prefix/share/$name/translations" "$copies/$name/" ||
            fail "copy of the $name translations"
    done
    run_rows readsThePrefixTranslations "${chinese[@]}" XDG_DATA_DIRS="$copies"
    ;;
*) fail "unknown check $1" ;;
esac
echo "installed plug-ins, ${1:-decoder}: ok"
