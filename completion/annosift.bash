# bash completion for annosift(1): the long options, FILE for --report,
# and directories for IN_ROOT and OUT_ROOT.
# The options are the lines of `annosift --help` that name one, so the list
# follows the command that is installed.

_annosift_options() {
  "$1" --help 2>/dev/null |
    sed -n 's/^  \(-[a-zA-Z], \|    \)\(--[a-z-]*\)\(=\)\{0,1\}.*/\2\3/p'
}

_annosift() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local i options
  COMPREPLY=()
  # With '=' in COMP_WORDBREAKS, as by default, "--report=out/r" comes as
  # the three words "--report", "=" and "out/r".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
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
  case $cur in
    --report=*)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "${cur#--report=}"))
      COMPREPLY=("${COMPREPLY[@]/#/--report=}")
      return
      ;;
    --*=*)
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
