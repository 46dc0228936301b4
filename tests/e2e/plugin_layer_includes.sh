#!/usr/bin/env bash
# The check of the plug-ins' layers, run on copies of the layered folders: an include of a layer above, or of a
# sibling layer, fails in every folder of the plug-in client and the plug-ins, "../" includes too, and names both
# files; includes of the layers below pass in either form.
set -u -o pipefail
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"
. "$PAIRDESK_SOURCE_DIR/tests/support/layers.sh"

while read -r file include included; do
    expect_refused "$file" "$include" "$included"
done <<'CASES'
plugin-client/utils_files.cpp dialogs/promptwidget.h plugin-client/dialogs/promptwidget.h
plugin-client/dialogs/centredrow.cpp common/phonecache.h filemanager-plugin/common/phonecache.h
filemanager-plugin/common/phonecache.cpp album/mobilealbumview.h filemanager-plugin/album/mobilealbumview.h
filemanager-plugin/openwith/desktopfile.cpp album/mobilealbummodel.h filemanager-plugin/album/mobilealbummodel.h
filemanager-plugin/album/mobilealbummodel.cpp phoneplace/phonemodel.h filemanager-plugin/phoneplace/phonemodel.h
filemanager-plugin/album/mobilealbumview.cpp history/mylabel.h filemanager-plugin/history/mylabel.h
filemanager-plugin/history/mylabel.cpp phoneplace/yvfmphoneview.h filemanager-plugin/phoneplace/yvfmphoneview.h
filemanager-plugin/phoneplace/phonemodel.cpp pairdeskwidget.h dock-plugin/pairdeskwidget.h
dock-plugin/menuwidget.cpp ../filemanager-plugin/history/mylabel.h filemanager-plugin/history/mylabel.h
filemanager-plugin/history/mymenu.cpp ../phoneplace/yvfmphoneview.h filemanager-plugin/phoneplace/yvfmphoneview.h
filemanager-plugin/common/tilepainting.cpp ./../album/../phoneplace/phoneview.h filemanager-plugin/phoneplace/phoneview.h
plugin-client/clientlog.cpp ../daemon/core/rofileservice.h daemon/core/rofileservice.h
CASES

while read -r file include; do
    expect_passed "$file" "$include"
done <<'CASES'
filemanager-plugin/phoneplace/phonemodel.cpp ../common/phonecache.h
filemanager-plugin/album/mobilealbummodel.cpp ../openwith/desktopfile.h
filemanager-plugin/history/mylabel.cpp ../history/mymenu.h
dock-plugin/menuwidget.cpp ../plugin-client/dialogs/centredrow.h
CASES
exit 0
