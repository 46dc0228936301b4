#!/usr/bin/env bash
# Two fresh installs make two different desktop certificates with a private key; a repeated install keeps its pair;
# no key is part of the sources.
set -u
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

install_into() {
    cmake --install "$PAIRDESK_BUILD_DIR" --prefix "$1" --component desktop_certificate >/dev/null ||
        fail "install into $1"
}

fingerprint() {
    openssl x509 -noout -fingerprint -sha256 -in "$1/share/pairdesk-daemon/certificates/desktop.crt" ||
        fail "no certificate under $1"
}

install_into "$root/a"
install_into "$root/b"
first=$(fingerprint "$root/a")
second=$(fingerprint "$root/b")
[ "$first" != "$second" ] || fail "two installs share one certificate: $first"

for prefix in "$root/a" "$root/b"; do
    expect_eq 600 "$(stat -c %a "$prefix/share/pairdesk-daemon/certificates/desktop.key")" "key mode"
    openssl x509 -noout -text -in "$prefix/share/pairdesk-daemon/certificates/desktop.crt" |
        grep -q sha256WithRSAEncryption || fail "certificate not signed with SHA-256"
done

install_into "$root/a"
expect_eq "$first" "$(fingerprint "$root/a")" "certificate after a second install"

keys=$(git -C "$PAIRDESK_SOURCE_DIR" ls-files '*.key') || fail "git ls-files"
expect_eq "" "$keys" "keys in the sources"
echo "desktop certificates: ok"
