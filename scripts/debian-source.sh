#!/usr/bin/env bash
# Fetches Debian source packages of pinned versions, of the release that
# versions.env names, verified as apt verifies them, and unpacks each into
# DEST as `apt-get source` does (DEST/NAME-UPSTREAMVERSION/).
#
# Usage: scripts/debian-source.sh DEST PACKAGE=VERSION...
#
# The archive's Release file must be signed by a key of the keyring, and the
# .dsc and every tarball it names must match the hashes the signed indexes
# give. On any failure of trust it says why in a line on standard error,
# exits non-zero and leaves nothing it fetched behind: not in DEST (which
# receives the unpacked folders only when all of them are whole and
# verified) and not in any cache (apt's lists and downloads lie in a folder
# of this run, removed at its end).
#
# Environment (the defaults are Debian's own; a test gives an archive and a
# keyring of its own):
#   DEBIAN_SOURCE_MIRROR   the archive's URL (http://deb.debian.org/debian)
#   DEBIAN_SOURCE_KEYRING  the keyring the Release must be signed by
#                          (/usr/share/keyrings/debian-archive-keyring.gpg)
# Each is a plain http(s) URL or absolute path (letters, digits and the few
# marks such names use), or the script stops before it fetches anything.
set -euo pipefail

# Set but empty is refused below rather than read as unset: a caller that
# meant its own archive must not reach Debian's instead.
mirror=${DEBIAN_SOURCE_MIRROR-http://deb.debian.org/debian}
keyring=${DEBIAN_SOURCE_KEYRING-/usr/share/keyrings/debian-archive-keyring.gpg}
# shellcheck source=../versions.env
source "$(dirname "${BASH_SOURCE[0]}")/../versions.env"
suite=$DEBIAN_CODENAME

log() { echo "debian-source: $*" >&2; }

[ $# -ge 2 ] || { log "usage: $0 DEST PACKAGE=VERSION..."; exit 2; }
dest=$1
shift
# Each argument is a name and an exact version, nothing apt could read as an
# option or a pattern, so that no argument changes what apt is asked to do.
for pin in "$@"; do
  [[ $pin =~ ^[a-z0-9][a-z0-9.+-]*=[0-9A-Za-z.+~:-]+$ ]] ||
    { log "not PACKAGE=VERSION: '$pin'"; exit 2; }
done
# The mirror goes into a sources line, the keyring into its signed-by
# option. Each value as a whole must be a plain URL or path: a newline would
# add a sources line of its own, a space or a bracket options of its own (as
# [trusted=yes]), a comma in the keyring a second keyring, a quote or a #
# would change how apt splits the line. The values are shown quoted as the
# shell would quote them, so that no control character reaches the terminal.
url_pattern='^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%+:@=/-]*)?$'
path_pattern='^/[A-Za-z0-9._+/-]+$'
[[ $mirror =~ $url_pattern ]] ||
  { log "DEBIAN_SOURCE_MIRROR is not a plain http(s) URL: $(printf %q "$mirror")"; exit 2; }
[[ $keyring =~ $path_pattern ]] ||
  { log "DEBIAN_SOURCE_KEYRING is not a plain absolute path: $(printf %q "$keyring")"; exit 2; }
[ -f "$keyring" ] || { log "no keyring at $keyring (bash scripts/install-deps.sh windows)"; exit 1; }

# apt's own folders and the downloaded sources lie where apt's unprivileged
# download user (_apt) can reach them, so that apt downloads as that user
# even when run as root.
apt_dir=$(mktemp -d "${TMPDIR:-/tmp}/vemtor-apt.XXXXXX")
chmod 755 "$apt_dir"
trap 'rm -rf "$apt_dir"' EXIT

# An apt of our own: our sources list, our lists and our cache, so the
# machine's sources, lists and configuration stay as they are. Signatures and
# hashes are checked as apt always checks them; the options below only say so
# explicitly, whatever a configuration file says.
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
echo "deb-src [signed-by=$keyring] $mirror $suite main" >"$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State=$apt_dir"
  -o "Dir::State::lists=$apt_dir/lists"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir"
  -o "Dir::Cache::archives=$apt_dir/archives"
  -o "Acquire::AllowInsecureRepositories=false"
  -o "Acquire::AllowDowngradeToInsecureRepositories=false"
  -o "APT::Get::AllowUnauthenticated=false"
  -o "Acquire::Languages=none"
)
# apt warns (W:) and goes on for some failures of trust; any such line ends this.
unverified='NO_PUBKEY|BADSIG|EXPKEYSIG|not signed|unsigned|cannot be authenticated|unauthenticated|GPG error|Hash Sum mismatch|insecure'
apt_checked() {
  local out=$apt_dir/apt.log
  if ! apt-get -q "${apt_options[@]}" "$@" >"$out" 2>&1; then
    cat "$out" >&2
    log "apt-get $1 failed: the sources could not be fetched or verified; nothing was kept"
    exit 1
  fi
  cat "$out" >&2
  if grep -qiE "$unverified" "$out"; then
    log "apt reported an unverified source; stopping, nothing was kept"
    exit 1
  fi
}

log "fetching $* from $mirror ($suite)"
apt_checked update
# apt-get source downloads into, and unpacks in, the working directory.
src=$apt_dir/src
mkdir -p "$src"
chmod 755 "$src"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$src"
fi
(cd "$src" && apt_checked source "$@")

# Only the unpacked folders go to DEST; the .dsc, the tarballs and apt's
# lists go with this run's folder.
mkdir -p "$dest"
find "$src" -mindepth 1 -maxdepth 1 -type d -exec mv -t "$dest" {} +
