# bash completion for kest (loaded by bash-completion from its completions folder): the
# commands, the options, folders for --card, and for update and delete the car kinds on the
# card as NAME or NAME=VERSION, read from the card's CarDB/ folder (no server is asked).

# The folder that --card names on the line so far, with a leading ~ expanded.
_kest_card() {
  local i card=
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --card) card=${words[i + 1]-} ;;
      --card=*) card=${words[i]#--card=} ;;
    esac
  done
  card=$(dequote "$card" 2>/dev/null || printf '%s' "$card")
  printf '%s' "${card/#\~/$HOME}"
}

# The card's car kinds (their folders below CarDB/), and for "NAME=" the versions of that kind
# on the card as NAME=VERSION; letter case is ignored, as kest ignores it.
_kest_card_items() {
  local card=$1 cur=$2 folder name kind version
  local -a items=()
  [[ -n $card && -d $card/CarDB ]] || return 0
  if [[ $cur == *=* ]]; then
    name=${cur%%=*}
    for folder in "$card"/CarDB/*/; do
      kind=${folder%/}
      kind=${kind##*/}
      [[ ${kind,,} == "${name,,}" ]] || continue
      for version in "$folder"*/; do
        [[ -d $version ]] || continue
        version=${version%/}
        items+=("$name=${version##*/}")
      done
    done
  else
    for folder in "$card"/CarDB/*/; do
      [[ -d $folder ]] || continue
      kind=${folder%/}
      items+=("${kind##*/}")
    done
  fi
  printf '%s\n' "${items[@]}"
}

_kest() {
  local cur prev words cword
  _init_completion -n = || return

  local options='--help --version --server --config --card --all-cards --serial --lang --no-verify
    --no-cache --cache-limit --json --output'
  local commands='cache delete install languages login search update versions'
  case $prev in
    --card)
      _filedir -d
      return
      ;;
    --config)
      _filedir
      return
      ;;
    --server | --serial | --lang | --cache-limit)
      return
      ;;
    --output)
      COMPREPLY=($(compgen -W 'text json' -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == --card=* || $cur == --config=* ]]; then
    local option=${cur%%=*}
    cur=${cur#*=}
    if [[ $option == --card ]]; then _filedir -d; else _filedir; fi
    return
  fi

  # The command: the first word that is neither an option nor an option's value.
  local i command=
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --server | --config | --card | --serial | --lang | --cache-limit | --output) ((i++)) ;;
      -*) ;;
      *)
        command=${words[i]}
        break
        ;;
    esac
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi

  local item
  case $command in
    update | delete)
      COMPREPLY=()
      while IFS= read -r item; do
        [[ ${item,,} == "${cur,,}"* ]] || continue
        # delete takes KIND=VERSION: a kind goes on with its "=".
        if [[ $command == delete && $item != *=* ]]; then item+="="; fi
        COMPREPLY+=("$item")
      done < <(_kest_card_items "$(_kest_card)" "$cur")
      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then compopt -o nospace; fi
      # Readline replaces only what follows the "=" (a word break): hand it that part.
      if [[ $cur == *=* && $COMP_WORDBREAKS == *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]#*=}")
      fi
      ;;
    install)
      _filedir
      ;;
    cache)
      COMPREPLY=($(compgen -W 'clear' -- "$cur"))
      ;;
  esac
}
complete -F _kest kest
