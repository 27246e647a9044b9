# bash completion for annosift(1): the long options, FILE for --report,
# the words of the options whose value is one of a few, and directories
# for IN_ROOT and OUT_ROOT.
# The options are the lines of `annosift --help` that name one, so the list
# follows the command that is installed.

_annosift_options() {
  "$1" --help 2>/dev/null |
    sed -n 's/^  \(-[a-zA-Z], \|    \)\(--[a-z-]*\)\(=\)\{0,1\}.*/\2\3/p'
}

# _annosift_words OPTION: the words OPTION takes as its value; none for an
# option whose value is a number, a name or a path.
_annosift_words() {
  case $1 in
    --check-images) echo header decode ;;
    --export) echo coco yolo voc ;;
    --find-duplicates) echo exact near ;;
    --max-aspect) echo off ;;
    --progress) echo auto always never ;;
    --split) echo train=0.8,val=0.1,test=0.1 train=0.8,val=0.2 ;;
  esac
}

# _annosift_complete_words OPTION VALUE [PREFIX]: COMPREPLY for VALUE as
# the value of OPTION, each word after PREFIX; --export takes a
# comma-separated list, whose last item is completed.
_annosift_complete_words() {
  local value=$2 head=${3:-}
  if [[ $1 == --export ]]; then
    head+=${value%"${value##*,}"}
    value=${value##*,}
  fi
  COMPREPLY=($(compgen -W "$(_annosift_words "$1")" -- "$value"))
  COMPREPLY=("${COMPREPLY[@]/#/$head}")
}

_annosift() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local i options valued=
  COMPREPLY=()
  # With '=' in COMP_WORDBREAKS, as by default, "--report=out/r" comes as
  # the three words "--report", "=" and "out/r".
  if [[ $cur == = ]]; then
    cur=
    valued=1
  elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
    valued=1
  fi
  # Files and directories after --, or as the value of an option.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
    fi
  done
  case $prev in
    --report)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    -j | --jobs | --image-ext)
      return
      ;;
  esac
  if [[ $valued && $prev == --* ]]; then
    _annosift_complete_words "$prev" "$cur"
    return
  fi
  case $cur in
    --report=*)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "${cur#--report=}"))
      COMPREPLY=("${COMPREPLY[@]/#/--report=}")
      return
      ;;
    --*=*)
      _annosift_complete_words "${cur%%=*}" "${cur#*=}" "${cur%%=*}="
      return
      ;;
    -*)
      options=$(_annosift_options "${COMP_WORDS[0]}")
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      # An option that takes a value is completed up to its '='.
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return
      ;;
  esac
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$cur"))
}
complete -F _annosift annosift
