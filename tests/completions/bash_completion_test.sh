#!/usr/bin/env bash
# kest's bash completion as bash-completion loads it, on lines as readline splits them: the
# commands, the options, folders for --card, and the card's car kinds and their versions.
#
#   bash_completion_test.sh SOURCE_DIR KEST
set -euo pipefail
source_dir=$1
kest=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kest-bash-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
source "$source_dir/completions/kest.bash"

card=$work/card
mkdir -p "$card/CarDB/AUDI/V5.10" "$card/CarDB/AUDI/V5.20" "$card/CarDB/BMW/V6.10" \
         "$work/folders/one" "$work/folders/two"
touch "$work/folders/a file"

# Outside of a real completion compopt only complains: note what the completion asks of it.
compopt() {
  local IFS=" "
  asked="$asked $*"
}

# The candidates for LINE (the cursor at its end), sorted, on one line; then what compopt was
# asked, in parentheses.
candidates() {
  local line=$1 w
  local -a split=()
  set -f
  for w in $line; do
    # Readline breaks words at "=" and ":" as well, each its own word.
    while [[ $w =~ ^([^=:]*)([=:])(.*)$ ]]; do
      [[ -z ${BASH_REMATCH[1]} ]] || split+=("${BASH_REMATCH[1]}")
      split+=("${BASH_REMATCH[2]}")
      w=${BASH_REMATCH[3]}
    done
    [[ -z $w ]] || split+=("$w")
  done
  set +f
  [[ $line != *' ' ]] || split+=("")
  COMP_WORDS=("${split[@]}")
  COMP_CWORD=$((${#split[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  asked=
  _kest kest "${split[COMP_CWORD]}" "${split[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
  [[ -z $asked ]] || printf ' (%s)' "${asked# }"
}

# What kest's own help names: the completion must offer the same.
commands=$("$kest" --help | awk '/^Commands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }' |
           sort | tr '\n' ' ')
options=$("$kest" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')

failed=0
while IFS='|' read -r line expected; do
  [[ -n $line ]] || continue
  line=${line//CARD/$card}
  line=${line//WORK/$work}
  expected=${expected//WORK/$work}
  expected=${expected//COMMANDS/${commands% }}
  expected=${expected//OPTIONS/${options% }}
  actual=$(candidates "$line")
  if [[ $actual != "$expected" ]]; then
    echo "FAILED: '$line': got '$actual', expected '$expected'" >&2
    failed=1
  fi
done <<'CASES'
kest up|update
kest |COMMANDS
kest --|OPTIONS
kest --card CARD update --|OPTIONS
kest --car|--card
kest --no-c|--no-cache
kest --card WORK/folders/|WORK/folders/one WORK/folders/two (-o filenames)
kest --card CARD se|search
kest --card CARD update |AUDI BMW
kest --card CARD update au|AUDI
kest --card CARD update audi=|V5.10 V5.20
kest --card=CARD update b|BMW
kest --card CARD delete au|AUDI= (-o nospace)
kest --card CARD delete AUDI=V5.2|V5.20
kest --card CARD delete BMW=V6.10 |AUDI= BMW=
kest --card CARD update --l|--lang
kest --card WORK/nothing update |
kest update |
CASES
exit $failed
