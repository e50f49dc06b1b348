#!/usr/bin/env bash
# The manual pages the build made from the programs' help: groff warns of nothing in them,
# lexgrog reads their NAME line (what man -k and apropos find), and each page holds every
# option its program's --help names, and kest(1) a section for every command.
#
#   man_pages_test.sh BIN_DIR MAN_DIR PAGE=PROGRAM...
set -euo pipefail
bin=$1 pages=$2
shift 2
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

for pair in "$@"; do
  page=${pair%%=*}
  program=$bin/${pair#*=}
  file=$pages/$page.1.gz
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$pages/$page.warnings") ||
    fail "$page: man ended with $?"
  [[ ! -s $pages/$page.warnings ]] || fail "$page: $(cat "$pages/$page.warnings")"
  lexgrog "$file" | grep -q ": \"$page - [a-z]" || fail "$page: lexgrog: $(lexgrog "$file")"
  # Every option of the help ("  -h,--help ...", "  --card FOLDER ...") on a line of its own.
  while read -r option; do
    grep -qE "^ {7}(-[-a-zA-Z]+, )*${option}( |,|$)" <<<"$text" ||
      fail "$page: no option $option"
  done < <("$program" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n')
  if [[ $page == kest ]]; then
    while read -r command; do
      grep -qx "   $command" <<<"$text" || fail "kest: no section for the command $command"
    done < <("$program" --help | awk '/^Commands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
  fi
done
exit $failed
