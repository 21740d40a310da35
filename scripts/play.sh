#!/usr/bin/env bash
# Sets up this machine, builds the plug-in and plays tests in the browser
# stand-in. With no argument it plays the built-in pages one after another
# (the test, the tutorial, the preview, and the two planets pages whose
# tests another program wrote), each into out/play/<page>;
# otherwise the argument is an HTML page whose embed element names the test
# file, played into out/play. The student's actions come from the script
# beside the page (page.play), or from --script <file> given before the
# page. What happened goes to the page's output directory: report.txt, a
# picture per step (NN-<step>.png), printed documents (printed-N.pdf, and
# their pages as printed-N-P.png) and the requests the stand-in's result
# server received (post-N.http). Exits 1 when any page failed a step.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNPOVEQ_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

browser=("$build/platform/npapi/npbrowser" --plugin "$build/shell/libnpoveqplugin.so")

# The printed documents' pages as pictures, beside them.
picture_prints() {
  local pdf
  rm -f "$1"/printed-*.png
  for pdf in "$1"/printed-*.pdf; do
    [[ -e $pdf ]] || continue
    pdftoppm -r 60 -png "$pdf" "${pdf%.pdf}"
  done
}

if (($#)); then
  mkdir -p out/play
  status=0
  "${browser[@]}" --out out/play "$@" || status=$?
  picture_prints out/play
  exit "$status"
fi

failed=()
for page in test tutorial preview planets planets-store; do
  out="out/play/$page"
  mkdir -p "$out"
  echo "play: $page"
  if ! "${browser[@]}" --out "$out" "$build/platform/npapi/pages/$page.html" >"$out/stand-in.log" 2>&1; then
    failed+=("$page")
    tail -n 20 "$out/stand-in.log"
  fi
  picture_prints "$out"
done
if ((${#failed[@]})); then
  echo "play: failed: ${failed[*]} (see out/play/<page>/report.txt)" >&2
  exit 1
fi
echo "play: every page played with every step ok (out/play/<page>/report.txt)"
