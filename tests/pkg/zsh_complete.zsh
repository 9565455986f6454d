# Completes a command line in an interactive zsh on a pseudo-terminal, as a user pressing TAB
# would, and prints every candidate that the completion functions offered, one a line.
# Usage: zsh -f zsh_complete.zsh COMPLETION-DIR 'COMMAND LINE'
zmodload zsh/zpty || exit 1
local out=$(mktemp) line
zpty z zsh -f -i
zpty -w z "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# The widget completes with compadd wrapped so that it also writes each candidate to $out, then
# writes an end mark.
zpty -w z "_record() { functions[compadd]='builtin compadd -O __c \"\$@\"; print -rl -- \"\${__c[@]}\" >> ${(q)out}; builtin compadd \"\$@\"'; _main_complete; unfunction compadd; print -r -- '--end--' >> ${(q)out} }"
zpty -w z 'zle -C record complete-word _record; bindkey "^T" record'
zpty -w -n z "$2"$'\x14'
for _ in {1..200}; do
  [[ -f $out ]] && grep -qx -- '--end--' $out && break
  sleep 0.05
done
zpty -w z $'\x03'
zpty -w z 'exit'
zpty -d z
grep -vx -e '--end--' -e '' $out | sort -u
grep -qx -- '--end--' $out
local done=$?
rm -f $out
exit $done
