#!/bin/zsh
# Back up a directory with a timestamp
setopt errexit nounset

src=${1:-$HOME/projects}
dest="/backup/$(date +%Y%m%d)"
typeset -a excludes=(node_modules .git)

if [[ ! -d $src ]]; then
  print -u2 "no such directory: $src"
  exit 1
fi

for ex in $excludes; do
  opts+=(--exclude=$ex)
done
rsync -a ${opts[@]} "$src" "$dest" && echo "done: $dest"
case $? in
  0) echo ok ;;
  *) echo failed ;;
esac
