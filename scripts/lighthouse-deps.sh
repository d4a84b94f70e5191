#!/usr/bin/env bash
# Installs the web audit that `make test-web` runs on the page, Lighthouse,
# at the version and with the very dependencies of tests/lighthouse's
# lockfile (npm ci), into a cache outside the clone. A second run finds the
# cache and installs nothing. No browser comes with it: the audit drives
# Debian's chromium.
#
# Prints the folder whose node_modules/.bin/lighthouse is the audit, as its
# only line on standard output; everything else goes to standard error.
#
# Usage: scripts/lighthouse-deps.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pins=$here/tests/lighthouse

log() { echo "lighthouse-deps: $*" >&2; }
# shellcheck source=deps-cache.sh
source "$here/scripts/deps-cache.sh"

command -v npm >/dev/null || { log "npm not found (bash scripts/install-deps.sh web)"; exit 1; }
# The cache is keyed by the version, by Node's major version (a package may
# install other files for another Node) and by the recipe (this script and
# the pins), so that a new pin never runs an audit installed from the old.
version=$(sed -n 's/^ *"lighthouse": "\([0-9.]*\)".*/\1/p' "$pins/package.json")
node_major=$(node --version | sed 's/^v\([0-9]*\).*/\1/')
recipe=$(cat "${BASH_SOURCE[0]}" "$pins/package.json" "$pins/package-lock.json" |
  sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vemtor/lighthouse
prefix=$cache/lighthouse-${version}_node-${node_major}_${recipe}

# Step 1: reuse a finished install. The folder appears only once complete.
deps_reuse "$prefix"

# Step 2: the pinned packages into a work folder, then into place whole.
# Their install scripts do not run: none of them is needed for the audit,
# and a browser's download is what such a script would do.
mkdir -p "$cache"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$pins/package.json" "$pins/package-lock.json" "$work/"
log "installing lighthouse $version"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$work" --ignore-scripts --no-audit --no-fund >&2
deps_place "$work" "$prefix"
