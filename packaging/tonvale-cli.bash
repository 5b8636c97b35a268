# bash completion for tonvale-cli

_tonvale_cli() {
    local cur prev words cword
    _init_completion || return

    local sections="18-4 18-5 18-6 18-7 18-8 17-2 17-3 17-4 17-5 17-6"
    local commands="list backup restore get put rename ports detect"

    case $prev in
        -p | --port)
            COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4" -- "$cur"))
            compopt -o filenames
            COMPREPLY+=($(compgen -f -- "${cur:-/dev/tty}"))
            return
            ;;
        --trace)
            compopt -o filenames
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --retries)
            COMPREPLY=()
            return
            ;;
    esac

    # The command, and how many of its own words follow it.
    local command="" i args=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -p | --port | --trace | --retries) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((args++))
                fi
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local options="--port --quiet --trace --trace-data --help"
        case $command in
            "") options+=" --version" ;;
            list) options+=" --json --retries" ;;
            ports | detect) options+=" --json" ;;
            restore | put) options+=" --force --verify --retries" ;;
            backup | get) options+=" --retries" ;;
            rename) options+=" --verify --retries" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            ;;
        backup | restore)
            ((args == 0)) && _filedir -d
            ;;
        get | put)
            if ((args == 0)); then
                COMPREPLY=($(compgen -W "$sections" -- "$cur"))
            elif ((args == 1)); then
                _filedir '@(ring|sound)'
            fi
            ;;
        rename)
            ((args == 0)) && COMPREPLY=($(compgen -W "$sections" -- "$cur"))
            ;;
        detect)
            COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4" -- "$cur"))
            compopt -o filenames
            COMPREPLY+=($(compgen -f -- "${cur:-/dev/tty}"))
            ;;
    esac
} &&
    complete -F _tonvale_cli tonvale-cli

# ex: filetype=sh
