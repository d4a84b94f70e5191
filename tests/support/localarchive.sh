#!/usr/bin/env bash
# Makes a Debian source archive of one small package (hello 1.0) in a folder,
# to be served from 127.0.0.1 to scripts/debian-source.sh, which must accept
# it only when it is whole and signed by a key of the keyring it is given:
#   tests/support/localarchive.sh DIR HOW
# DIR/archive is the archive's root (dists/SUITE, pool/) and
# DIR/keyring.gpg the keyring to trust, with one key. HOW says how the
# archive is made:
#   signed    the Release signed by the keyring's key: a good archive
#   unsigned  a Release without any signature
#   other     the Release signed by another key, one not in the keyring
#   tampered  signed by the keyring's key, but the tarball changed after
#             the indexes named its hash
# The keys are made in DIR/gnupg, without a passphrase, for this one run.
set -euo pipefail

dir=$1
how=$2
# The suite that scripts/debian-source.sh asks for.
# shellcheck source=../../versions.env
source "$(dirname "${BASH_SOURCE[0]}")/../../versions.env"
suite=$DEBIAN_CODENAME
case "$how" in
  signed | unsigned | other | tampered) ;;
  *) echo "localarchive: unknown HOW '$how'" >&2; exit 2 ;;
esac
export GNUPGHOME=$dir/gnupg
mkdir -p "$GNUPGHOME"
chmod 700 "$GNUPGHOME"
# gpg starts an agent for the keys, a daemon that would outlive this script:
# it is ended with it, through its own socket in this folder.
trap 'gpgconf --kill gpg-agent' EXIT
gpg_batch=(gpg --batch --quiet --pinentry-mode loopback --passphrase '')
"${gpg_batch[@]}" --quick-gen-key 'Local Archive <archive@localhost>' ed25519 sign never 2>/dev/null
"${gpg_batch[@]}" --quick-gen-key 'Other Key <other@localhost>' ed25519 sign never 2>/dev/null
"${gpg_batch[@]}" --export 'Local Archive' >"$dir/keyring.gpg"

# The source package, built as Debian's are, its .dsc signed as theirs are.
package=$dir/build/hello-1.0
mkdir -p "$package/debian/source"
echo "3.0 (native)" >"$package/debian/source/format"
printf 'Source: hello\nMaintainer: Test <test@localhost>\n\nPackage: hello\nArchitecture: all\nDescription: a test package\n' \
  >"$package/debian/control"
printf 'hello (1.0) %s; urgency=medium\n\n  * A test package.\n\n -- Test <test@localhost>  Mon, 21 Dec 2026 12:00:00 +0000\n' \
  "$suite" >"$package/debian/changelog"
echo "hello" >"$package/README"
pool=$dir/archive/pool/main/h/hello
mkdir -p "$pool"
(cd "$dir/build" && dpkg-source -q -b hello-1.0 2>/dev/null)
"${gpg_batch[@]}" -u 'Local Archive' --clearsign -o "$pool/hello_1.0.dsc" "$dir/build/hello_1.0.dsc"
cp "$dir/build/hello_1.0.tar.xz" "$pool/"

# The indexes: Sources, and the Release that names its hash.
dists=$dir/archive/dists/$suite
mkdir -p "$dists/main/source"
(cd "$dir/archive" && dpkg-scansources pool /dev/null 2>/dev/null) >"$dists/main/source/Sources"
{
  echo "Origin: Local"
  echo "Suite: $suite"
  echo "Codename: $suite"
  echo "Date: $(LC_ALL=C date -u -R)"
  echo "Components: main"
  echo "SHA256:"
  sources=$dists/main/source/Sources
  echo " $(sha256sum "$sources" | cut -d' ' -f1) $(stat -c %s "$sources") main/source/Sources"
} >"$dists/Release"

case "$how" in
  signed | tampered)
    "${gpg_batch[@]}" -u 'Local Archive' --clearsign -o "$dists/InRelease" "$dists/Release" ;;
  other)
    "${gpg_batch[@]}" -u 'Other Key' --clearsign -o "$dists/InRelease" "$dists/Release" ;;
  unsigned) ;;
esac
# One byte other, the size unchanged, so that only the hash tells: the "7"
# of xz's magic number, which every xz file has there.
if [ "$how" = tampered ]; then
  printf '8' | dd of="$pool/hello_1.0.tar.xz" bs=1 seek=1 conv=notrunc status=none
fi
