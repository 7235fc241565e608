#!/bin/sh
# Installs the test tools of editors/ (vscode-tmgrammar-test) from the lock
# file into DEST with `npm ci`, unless DEST already holds that lock's
# install.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
dest=$1
mkdir -p "$dest"
if [ -x "$dest/node_modules/.bin/vscode-tmgrammar-test" ] && cmp -s "$src/package-lock.json" "$dest/installed-lock.json"; then
  echo "editor test tools already installed from this lock file"
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dest/"
rm -f "$dest/installed-lock.json"
(cd "$dest" && npm ci --no-audit --no-fund)
cp "$src/package-lock.json" "$dest/installed-lock.json"
