#!/usr/bin/env bash
# The wording check passes on a clean repository and fails on each kind of
# leak: a file's content, a file's name, a commit message.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fresh() {
  rm -rf "$work/repo"
  git init -q "$work/repo"
  git -C "$work/repo" config user.email test@example.invalid
  git -C "$work/repo" config user.name test
  mkdir -p "$work/repo/scripts"
  cp "$script" "$work/repo/scripts/check-wording.sh"
  echo "plain text" > "$work/repo/notes.txt"
  git -C "$work/repo" add -A
  git -C "$work/repo" commit -qm "First commit"
}

expect() { # expect <0|1> <what>
  local status=0
  bash "$work/repo/scripts/check-wording.sh" >/dev/null 2>&1 || status=$?
  if [ "$1" -eq 0 ] && [ "$status" -ne 0 ]; then echo "FAIL: $2 should pass"; exit 1; fi
  if [ "$1" -ne 0 ] && [ "$status" -eq 0 ]; then echo "FAIL: $2 should fail"; exit 1; fi
  echo "ok: $2"
}

word="Spe""c"
fresh; expect 0 "a clean repository, the script included"

fresh; echo "see Par""t 3.104 for the layout" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "More notes"; expect 1 "a numbered section in a file"

fresh; echo "see Par""ts 3.104 and 3.105" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "More notes"; expect 1 "numbered sections in a file"

fresh; echo "from piece""-07" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "More notes"; expect 1 "a numbered piece in a file"

fresh; echo "as the ${word,,} says" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "More notes"; expect 1 "the notes' name in a file"

fresh; echo "${word}ification" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "More notes"; expect 1 "the long name in a file"

fresh; echo "special species inspect spectrum" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "More notes"; expect 0 "words that only contain the letters"

fresh; echo "x" > "$work/repo/${word,,}-notes.txt"; git -C "$work/repo" add -A
git -C "$work/repo" commit -qm "Add a file"; expect 1 "the notes' name in a file name"

fresh; echo "y" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "Follow ${word,,}s exactly"; expect 1 "the notes' name in a commit message"

fresh; echo "z" >> "$work/repo/notes.txt"
git -C "$work/repo" commit -qam "Build Par""t 1.2"; expect 1 "a numbered section in a commit message"

printf '\0binary Par""t 1.2\0' > "$work/bin.dat"
fresh; cp "$work/bin.dat" "$work/repo/blob.dat"; git -C "$work/repo" add -A
git -C "$work/repo" commit -qm "A binary file"; expect 0 "binary content is not read"
