#!/usr/bin/env bash
# The bash completion of tonvale-cli, with the two helpers it takes from bash-completion
# standing in: each case types a command line and names what the completion offers.
set -uo pipefail
completion=$(realpath "$1")
# Port names complete to files too: an empty folder keeps the cases' answers fixed.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

_init_completion() {
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
  cur=${words[cword]}
  prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=("<files${1:+ $1}>"); }
compopt() { :; }
# shellcheck source=/dev/null
source "$completion"

failures=0
expect() {
  local line=$1 wanted=$2
  read -r -a COMP_WORDS <<< "$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tonvale_cli
  local offered="${COMPREPLY[*]}"
  if [[ $offered != "$wanted" ]]; then
    echo "\"$line\": offered \"$offered\", wanted \"$wanted\""
    failures=$((failures + 1))
  fi
}

expect "tonvale-cli " "list backup restore get put rename ports detect"
expect "tonvale-cli re" "restore rename"
expect "tonvale-cli --port COM3 g" "get"
expect "tonvale-cli get 18-" "18-4 18-5 18-6 18-7 18-8"
expect "tonvale-cli put 17-2 " "<files @(ring|sound)>"
expect "tonvale-cli -p /dev/ttyUSB0 rename 1" "18-4 18-5 18-6 18-7 18-8 17-2 17-3 17-4 17-5 17-6"
expect "tonvale-cli rename 18-4 " ""
expect "tonvale-cli backup " "<files -d>"
expect "tonvale-cli list --j" "--json"
expect "tonvale-cli ports --j" "--json"
expect "tonvale-cli detect --j" "--json"
expect "tonvale-cli detect COM1 CO" "COM1 COM2 COM3 COM4"
expect "tonvale-cli d" "detect"
expect "tonvale-cli --trace /tmp/t.log p" "put ports"
expect "tonvale-cli --tr" "--trace --trace-data"
expect "tonvale-cli --trace-d" "--trace-data"
expect "tonvale-cli --trace-data --trace /tmp/t.log g" "get"
expect "tonvale-cli restore --f" "--force"
expect "tonvale-cli put --v" "--verify"
expect "tonvale-cli rename --v" "--verify"
expect "tonvale-cli backup --r" "--retries"
expect "tonvale-cli get --retries 2 18-" "18-4 18-5 18-6 18-7 18-8"
expect "tonvale-cli put --retries " ""
expect "tonvale-cli --v" "--version"
expect "tonvale-cli --port CO" "COM1 COM2 COM3 COM4"

[[ $failures -eq 0 ]] && echo "completion offers what each case wants"
exit "$failures"
