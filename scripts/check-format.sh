#!/usr/bin/env bash
# Checks that every tracked C and C++ source is formatted by the pinned
# clang-format (the one Debian ships, installed by scripts/setup.sh), and
# names the files that are not. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format not found (run scripts/setup.sh)" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if ((${#files[@]} == 0)); then exit 0; fi

if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 "$clang_format" -i
  exit 0
fi

# --dry-run prints one warning per unformatted spot; keep the file names.
bad=$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 32 "$clang_format" --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [[ -n $bad ]]; then
  echo "check-format: not formatted by $clang_format (run scripts/check-format.sh --fix):" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
