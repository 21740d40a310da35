#!/usr/bin/env bash
# Sets up this machine, builds the plug-in and plays a test in the browser
# stand-in. With no argument it plays the built-in sample test; otherwise the
# argument is an HTML page whose embed element names the test file. The
# student's actions come from the script beside the page (page.play), or
# from --script <file> given before the page. What happened goes to out/play:
# report.txt, a picture per step (NN-<step>.png), printed documents
# (printed-N.pdf) and the requests the stand-in's result server received
# (post-N.http).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNPOVEQ_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p out/play
exec "$build/platform/npapi/npbrowser" --plugin "$build/shell/libnpoveqplugin.so" --out out/play "$@"
