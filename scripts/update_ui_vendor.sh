#!/usr/bin/env bash
# Refreshes the page library kept in html/vendor from the npm registry.
# The pages import these files from our own folder, so the program needs
# neither npm nor the network to run; this script is only for a developer
# who moves the library to a newer version. Versions are pinned here.
#   scripts/update_ui_vendor.sh
set -euo pipefail

PREACT_VERSION=11.3.0
HTM_VERSION=3.1.1

here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent "preact@$PREACT_VERSION" "htm@$HTM_VERSION")

out="$here/html/vendor"
mkdir -p "$out"
cp "$work/node_modules/preact/dist/preact.mjs" "$out/preact.mjs"
# The hooks import the bare name "preact"; without an import map (which the
# page policy would treat as an inline script) the browser needs a path.
sed 's#from"preact"#from"./preact.mjs"#g; s#from "preact"#from "./preact.mjs"#g' \
  "$work/node_modules/preact/hooks/dist/hooks.mjs" > "$out/hooks.mjs"
cp "$work/node_modules/htm/dist/htm.mjs" "$out/htm.mjs"
cat "$work/node_modules/preact/LICENSE" > "$out/LICENSE-preact"
cat "$work/node_modules/htm/LICENSE" > "$out/LICENSE-htm"
printf 'preact %s\nhtm %s\n' "$PREACT_VERSION" "$HTM_VERSION" > "$out/VERSIONS"
grep -q 'from"./preact.mjs"' "$out/hooks.mjs" || { echo "hooks.mjs: import not rewritten" >&2; exit 1; }
echo "html/vendor: preact $PREACT_VERSION, htm $HTM_VERSION"
