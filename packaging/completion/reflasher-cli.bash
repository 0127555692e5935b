# bash completion for reflasher-cli: its commands, each command's options, the
# network interfaces after --interface, the key modes after --key-mode and files
# for --password-file and the upgrade's image. Installed as
# /usr/share/bash-completion/completions/reflasher-cli, loaded on first use.

_reflasher_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command is the first word that names one; the program's own options
    # (--help, --version) come before it.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | check | upgrade)
                command=${words[i]}
                break
                ;;
        esac
    done

    # The value of an option.
    case $prev in
        --interface)
            # The interfaces of this shell's network namespace (/proc/net/dev: two
            # lines of headings, then "NAME: counters" per interface).
            mapfile -t COMPREPLY < <(compgen -W "$(awk -F: \
                'NR > 2 { gsub(/[ \t]/, "", $1); print $1 }' /proc/net/dev 2>/dev/null)" -- "$cur")
            return
            ;;
        --password-file)
            _filedir
            return
            ;;
        --key-mode)
            mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur")
            return
            ;;
        --ip | --wait | --timeout | --block-size)
            # An address or a number: nothing to offer.
            return
            ;;
    esac
    $split && return

    # --password is left out on purpose: the program refuses it (the process list
    # would show the password to every user of the machine).
    local common="--help --version --json --interface --wait"
    local options
    case $command in
        "")
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -W "list check upgrade" -- "$cur")
            fi
            return
            ;;
        list) options=$common ;;
        check) options="$common --ip --password-file --key-mode" ;;
        upgrade) options="$common --ip --password-file --key-mode --timeout --block-size" ;;
    esac

    if [[ $cur == -* || $command != upgrade ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        # The upgrade's image.
        _filedir
    fi
} &&
    complete -F _reflasher_cli reflasher-cli

# ex: filetype=sh
