#!/usr/bin/env bash
# Fails when the project's wording leaks the working notes it was written
# from: a tracked text file's content or name, or a commit message, that
# names a numbered section, a numbered piece, or the notes themselves.
# Run from anywhere inside the checkout (or give its folder).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Assembled so this file does not match itself.
word='[Ss]pe''c(s|ification)?'
patterns=(
  '\bParts? [0-9]+\.[0-9]+'
  'piece''-[0-9]{2}'
  "\\b${word}\\b"
)

found=0
for pattern in "${patterns[@]}"; do
  if git grep -nIE -e "$pattern" -- . ; then
    found=1
  fi
  if git ls-files | grep -E -e "$pattern"; then
    found=1
  fi
  if git log --format='%h %B' | grep -nE -e "$pattern"; then
    found=1
  fi
done

if [ "$found" -ne 0 ]; then
  echo "check-wording: the lines above name what the project's texts must not name" >&2
  exit 1
fi
