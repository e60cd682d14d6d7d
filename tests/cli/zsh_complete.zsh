# SPDX-License-Identifier: MIT
# Types WORDS and a Tab into an interactive zsh that loads the completion folder, and waits until
# every expected name has been listed (or 30 seconds have passed). Prints what zsh showed; exits
# with 0 only when all of them were there.
#
# usage: zsh -f zsh_complete.zsh COMPLETION_FOLDER WORDS EXPECTED...
zmodload zsh/zpty
zmodload zsh/datetime
setopt extendedglob
local folder=$1 words=$2
shift 2
zpty shell zsh -f -i
zpty -w shell "PS1='> '; fpath=($folder \$fpath); autoload -U compinit; compinit -u -D; zstyle ':completion:*' list-prompt ''; setopt nobeep; LISTMAX=1000"
zpty -w -n shell "$words"$'\t'
local shown="" chunk name missing
local -a listed
local deadline=$(( EPOCHREALTIME + 30 ))
while (( EPOCHREALTIME < deadline )); do
  if zpty -r -t shell chunk; then
    shown+=$chunk
  else
    sleep 0.1
  fi
  # The words shown, without the terminal's escape sequences (a value list is drawn with them).
  listed=(${=${${shown//$'\e'\[[0-9;?]#[a-zA-Z]/ }//$'\r'/ }})
  missing=0
  for name in "$@"; do
    # A folder is shown with its "/" where the terminal draws no colours.
    (( ${listed[(Ie)$name]} || ${listed[(Ie)$name/]} )) || missing=1
  done
  (( missing )) || break
done
zpty -d shell
print -r -- "$shown"
exit $missing
