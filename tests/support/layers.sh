# Shell helpers for the tests of the layer check (cmake/PairdeskLayers.cmake), which run it on a copy of the layered
# folders; sourced after lib.sh.

LAYER_TREE="$TMPDIR/tree"

# fresh_tree: a new copy of the layered folders and of records/, which they all include.
fresh_tree() {
    rm -rf "$LAYER_TREE" && mkdir -p "$LAYER_TREE"
    for folder in records daemon plugin-client filemanager-plugin dock-plugin; do
        cp -r "$PAIRDESK_SOURCE_DIR/$folder" "$LAYER_TREE/" || fail "cannot copy $folder"
    done
}

# check_layers: runs the check on the copy, printing its messages.
check_layers() {
    cmake -DPAIRDESK_SOURCE_TREE="$LAYER_TREE" -DPAIRDESK_LAYER_STAMP="$TMPDIR/stamp" \
        -P "$PAIRDESK_SOURCE_DIR/cmake/PairdeskLayers.cmake" 2>&1
}

# with_include <file> <include>: a fresh copy whose file (relative to the tree) ends with the include.
with_include() {
    fresh_tree
    printf '#include "%s"\n' "$2" >>"$LAYER_TREE/$1"
}

# expect_refused <file> <include> <included file>: the check fails on the include and names both files.
expect_refused() {
    with_include "$1" "$2"
    # CMake wraps its message at spaces.
    output=$(check_layers | tr -s ' \n' '  ') && fail "$1 including $2 passed"
    [[ "$output" == *"$1 includes $3"* ]] || fail "the message does not name $1 and $3: $output"
}

# expect_passed <file> <include>: the check passes with the include.
expect_passed() {
    with_include "$1" "$2"
    check_layers >/dev/null || fail "$1 including $2 was refused: $(check_layers)"
}
