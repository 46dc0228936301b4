#!/usr/bin/env bash
# Installs under a prefix other than /usr and loads each plug-in from there in its host (tst_installed_plugins): the
# plug-in reads the prefix's settings file, which the install wrote, and decodes through the helper it names. The
# helper is named here by a copy of the installed one, so that only a plug-in that read the file runs it.
set -u
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

prefix="$TMPDIR/prefix"
conf="$prefix/etc/pairdesk/pairdesk-client.conf"
cmake --install "$PAIRDESK_BUILD_DIR" --prefix "$prefix" >"$TMPDIR/install.log" 2>&1 ||
    fail "install into $prefix: $(cat "$TMPDIR/install.log")"
installed="$prefix/libexec/pairdesk/pairdesk-picture-decoder"
grep -qxF "pictureDecoder=$installed" "$conf" || fail "$conf does not name $installed"
named="$prefix/libexec/pairdesk/decoder-named-by-settings"
cp "$installed" "$named" || fail "copy of $installed"
sed -i "s|^pictureDecoder=.*|pictureDecoder=$named|" "$conf"

for row in dock "file manager"; do
    env -u PAIRDESK_CLIENT_CONFIG PAIRDESK_INSTALL_PREFIX="$prefix" PAIRDESK_SETTINGS_DECODER="$named" \
        "$PAIRDESK_BUILD_DIR/tests/client/tst_installed_plugins" "decodesThroughThePrefixHelper:$row" ||
        fail "the $row plug-in installed under $prefix"
done
echo "installed plug-ins: ok"
