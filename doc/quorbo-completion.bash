# bash completion for the Quorbo kit: spkplay (QUORBO$), velorin, pixshau,
# mksample and quorbo-export. File names where a program takes them, and the
# options, those of the emulated PC as the programs' --help lists them.

# The kit's options of spkplay, velorin and pixshau, as the program's own
# --help lists them from its table of settings: "--machine=xt|at|386|486"
# gives the option and its values, FILE where it takes a file.
_quorbo_help_options() { # PROGRAM
  "$1" --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | sed 's/,$//'
}

_quorbo_program() { # PROGRAM [takes a file argument]
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} takes_file=$2 i
  local -a files
  mapfile -t files < <(compgen -f -- "$cur")
  # Past the options (an argument, or --): the program's own argument.
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) [[ $takes_file ]] && COMPREPLY=("${files[@]}"); return ;;
      -o) ((i++)) ;;
      -*) ;;
      *) return ;;
    esac
  done
  if [[ $prev == -o ]]; then
    COMPREPLY=("${files[@]}")
    return
  fi
  local -a listed
  mapfile -t listed < <(_quorbo_help_options "$1")
  if [[ $cur == --*=* ]]; then
    local option=${cur%%=*} entry values
    for entry in "${listed[@]}"; do
      [[ ${entry%%[[=]*} == "$option" ]] || continue
      values=${entry#*=}
      values=${values%]}
      values=${values//|/ }
    done
    mapfile -t COMPREPLY < <(compgen -P "$option=" -W "${values//FILE/}" -- "${cur#*=}")
    if [[ " $values " == *" FILE "* ]]; then
      local file
      while IFS= read -r file; do COMPREPLY+=("$option=$file"); done < <(compgen -f -- "${cur#*=}")
    fi
  elif [[ $cur == -* ]]; then
    local entry words=""
    for entry in "${listed[@]}"; do
      case $entry in
        *'[='*) words+=" ${entry%%[*}" ;;
        *=*) words+=" ${entry%%=*}=" ;;
        *) words+=" $entry" ;;
      esac
    done
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
  elif [[ $takes_file ]]; then
    COMPREPLY=("${files[@]}")
  fi
}

_quorbo_files() { _quorbo_program "$1" file; }

_quorbo_velorin() { _quorbo_program "$1"; }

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
