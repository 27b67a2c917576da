# bash completion for the Quorbo kit: spkplay (QUORBO$), velorin, pixshau,
# mksample and quorbo-export. File names where a program takes them, and the
# few options.

_quorbo_files() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  # A lone option, as the first and only argument.
  if [[ $COMP_CWORD -eq 1 && $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
    return
  fi
  [[ $COMP_CWORD -eq 1 ]] && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

_quorbo_velorin() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  [[ $COMP_CWORD -eq 1 ]] && COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
}

_quorbo_mksample() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --rate) COMPREPLY=($(compgen -W '11025 22050 8000' -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--rate --help' -- "$cur"))
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

_quorbo_export() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -j | --jobs) COMPREPLY=($(compgen -W "$(nproc 2>/dev/null || echo 8)" -- "$cur")); return ;;
  esac
  case $cur in
    --machine=*) COMPREPLY=($(compgen -P --machine= -W 'xt at 386 486' -- "${cur#--machine=}")) ;;
    -*)
      COMPREPLY=($(compgen -W '--jobs --machine= --help --version' -- "$cur"))
      [[ ${COMPREPLY[*]} == --machine= ]] && compopt -o nospace
      ;;
    *) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}

complete -o filenames -F _quorbo_files spkplay 'QUORBO$' pixshau
complete -F _quorbo_velorin velorin
complete -o filenames -F _quorbo_mksample mksample
complete -o filenames -F _quorbo_export quorbo-export
