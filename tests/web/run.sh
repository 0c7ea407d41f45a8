#!/usr/bin/env bash
# The playground page in a real browser: builds the page with web/build.sh,
# opens two links in headless Chromium as a reader of the page would (one
# edit, one endless loop), then runs the browser tests of tests/web against
# the rix program.
#
#   bash tests/web/run.sh [rix, default build/rix] [page folder, default build-web]
#
# Chromium (Debian's chromium), emscripten, node and npm are installed with
# apt-get when missing, and the npm packages (puppeteer-core, which drives
# the system's Chromium and downloads no browser) with npm ci; that needs
# root and the registries. A browser that cannot start fails the run and
# says so.
set -euo pipefail
cd "$(dirname "$0")/../.."
rix="$(realpath "${1:-build/rix}")"
out="${2:-build-web}"
started=$SECONDS

missing=()
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
chromium="${CHROMIUM:-$(command -v chromium || command -v chromium-browser || command -v chromium-headless-shell || true)}"
[ -n "$chromium" ] || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "web tests: ${missing[*]} missing, and only root may install them" >&2
    exit 1
  fi
  echo "web tests: installing ${missing[*]} with apt-get"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "web tests: could not install ${missing[*]}" >&2
    exit 1
  fi
  chromium="${CHROMIUM:-$(command -v chromium || command -v chromium-browser || command -v chromium-headless-shell)}"
fi
export CHROMIUM="$chromium"

bash web/build.sh "$out"
page="$(realpath "$out")/index.html"

# A page opened with a link has run it once it has loaded: what Chromium
# prints of the page shows the result.
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$profile")
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
dump() {
  local dom
  if ! dom="$(timeout 60 "$chromium" "${flags[@]}" --dump-dom "file://$page#$1" 2>"$profile/stderr")"; then
    echo "web tests: the browser cannot start ($chromium):" >&2
    tail -n 20 "$profile/stderr" >&2
    exit 1
  fi
  printf '%s' "$dom"
}
dom="$(dump 'script=s%2Fa%2Fb%2F&input=a%0A')"
if ! [[ "$dom" == *'<pre id="output">b'$'\n''</pre>'* && "$dom" == *'<span id="status" class="ok">0</span>'* ]]; then
  echo "web tests: s/a/b/ on a: the page did not show b and status 0" >&2
  printf '%s\n' "$dom" | grep -E 'id="(output|status|errors)"' >&2 || true
  exit 1
fi
loop_started=$SECONDS
dom="$(dump 'script=%3Aa%0Aba&input=x%0A')"
if ! [[ "$dom" =~ \<span\ id=\"status\"\ class=\"failed\"\>[1-9] ]]; then
  echo "web tests: an endless loop did not end with a status other than 0" >&2
  printf '%s\n' "$dom" | grep -E 'id="(output|status|errors)"' >&2 || true
  exit 1
fi
echo "web tests: the links show b and status 0, and the endless loop ends with a failure ($((SECONDS - loop_started)) s)"

cd tests/web
if ! [ -d node_modules/puppeteer-core ] || ! npm ls --silent >/dev/null 2>&1; then
  npm ci --no-audit --no-fund --loglevel=error
fi
RIX_PAGE="$page" RIX="$rix" node --test --test-concurrency=1 page.test.mjs
echo "web tests: done in $((SECONDS - started)) s"
