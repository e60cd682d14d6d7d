# SPDX-License-Identifier: MIT
# bash completion for morvane-cli: the commands, each command's options (the same as its --help
# names), list files for run, files for the options that take a path.
_morvane_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
        run | convert)
            command=$word
            break
            ;;
        esac
    done

    case $prev in
    -o | --output | -i | --input-file | --failed)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --title)
        COMPREPLY=()
        return
        ;;
    --jobs)
        COMPREPLY=($(compgen -W "1 2 4 8 16 32 64" -- "$cur"))
        return
        ;;
    --text)
        COMPREPLY=($(compgen -W "raw full article" -- "$cur"))
        return
        ;;
    --charset | --codepage)
        COMPREPLY=($(compgen -W "utf-8 shift_jis windows-31j euc-jp iso-2022-jp" -- "$cur"))
        return
        ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "run convert help --help --version" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        local options
        case $command in
        run) options="-o --output --title -i --input-file --yes --jobs --failed -q --quiet --render --resume --text --retries --per-host --wait --user-agent --robots --load-cookies --save-cookies --help" ;;
        convert) options="-o --output --text --charset --codepage --crlf -q --quiet --render --help" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
    run) COMPREPLY=($(compgen -f -X '!*.mvl' -- "$cur") $(compgen -d -- "$cur")) ;;
    convert) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}
complete -o filenames -F _morvane_cli morvane-cli
