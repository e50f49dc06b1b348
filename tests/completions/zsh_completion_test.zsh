#!/usr/bin/env zsh
# kest's zsh completion in a real interactive zsh on a pseudo-terminal (zpty): the line is
# typed, Tab pressed, and every match the completion adds is printed in full (compadd is
# wrapped for that), between two NUL lines.
#
#   zsh -f zsh_completion_test.zsh SOURCE_DIR KEST
emulate -L zsh
setopt err_exit no_unset
source_dir=$1
kest=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kest-zsh-completion.XXXXXX")
trap 'rm -rf $work' EXIT
card=$work/card
mkdir -p $card/CarDB/AUDI/V5.10 $card/CarDB/AUDI/V5.20 $card/CarDB/BMW/V6.10 \
         $work/folders/one $work/folders/two
touch "$work/folders/a file"

cat >$work/setup.zsh <<SETUP
PROMPT= RPROMPT=
fpath=($source_dir/completions \$fpath)
autoload -Uz compinit && compinit -u -d $work/zcompdump
bindkey '^M' undefined
bindkey '^J' undefined
bindkey '^I' complete-word
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
null-line() { echo -E - \$'\\0' }
compprefuncs=(null-line)
comppostfuncs=(null-line exit)
zmodload zsh/zutil
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then
    builtin compadd "\$@"
    return \$?
  fi
  typeset -a hits
  builtin compadd -A hits "\$@"
  (( \$#hits )) || return 1
  typeset -a apre hpre hsuf asuf
  zparseopts -E P:=apre p:=hpre S:=asuf s:=hsuf
  local hit
  for hit in \$hits; do
    echo -E - "<\$IPREFIX\${apre[2]-}\${hpre[2]-}\$hit\${hsuf[2]-}\${asuf[2]-}>"
  done
  builtin compadd "\$@"
}
SETUP

zmodload zsh/zpty
# The matches for LINE as whole words, sorted, each once, on one line.
matches() {
  zpty kz zsh -f -i
  zpty -w kz "source $work/setup.zsh"
  zpty -w -n kz "$1"$'\t'
  local out= chunk
  integer waited=0
  while (( waited < 200 )) && [[ ${#${(M)${(s::)out}:#$'\0'}} -lt 2 ]]; do
    if zpty -rt kz chunk 2>/dev/null; then out+=$chunk; else sleep 0.05; (( ++waited )); fi
  done
  zpty -d kz
  local -a found=(${(M)${(f)out}:#*<*>*})
  found=(${${found#*<}%>*})
  print -r -- ${(j: :)${(ou)found}}
}

integer failed=0
check() {
  local actual=$(matches $1)
  if [[ $actual != $2 ]]; then
    print -r -- "FAILED: '$1': got '$actual', expected '$2'" >&2
    failed=1
  fi
}
check 'kest up' 'update'
# The commands kest's own help names.
check 'kest ' "${(j: :)${(o)${(f)$($kest --help | awk '/^Commands:$/ { on = 1; next }
                                                    on && /^  [a-z]/ { print $1 }')}}}"
check 'kest --car' '--card'
check "kest --card=$work/folders/" "--card=$work/folders/one --card=$work/folders/two"
check "kest --card=$card update " 'AUDI BMW'
check "kest --card $card update au" 'AUDI'
check "kest --card $card update audi=" 'audi=V5.10 audi=V5.20'
check "kest --card $card delete b" 'BMW='
check "kest --card $card delete AUDI=V5.2" 'AUDI=V5.20'
exit $failed
