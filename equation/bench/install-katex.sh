#!/usr/bin/env bash
# Installs KaTeX (npm package "katex") for the equation layout benchmark
# into a folder outside the repository, by default ~/.cache/npoveq-katex.
# Nothing of it is committed; the benchmark finds it through
# NPOVEQ_KATEX_DIR:
#   equation/bench/install-katex.sh [folder]
#   NPOVEQ_KATEX_DIR=folder build/bench/equation/equation_layout_bench
set -euo pipefail
folder=${1:-${HOME}/.cache/npoveq-katex}
mkdir -p "$folder"
cd "$folder"
[ -f package.json ] || echo '{"private": true}' > package.json
npm install --no-audit --no-fund katex
echo "NPOVEQ_KATEX_DIR=$folder"
