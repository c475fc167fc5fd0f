#!/usr/bin/env bash
# `cmake --install` gives a tree that runs from wherever it is: the installed article-extract reads the
# sample page beside it, before and after the tree is moved, and the installed window starts.
# Usage: installed_tree.sh CMAKE BUILD_DIR WORK_DIR
set -euo pipefail
export LC_ALL=C
cmake=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix="$work/first prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/article-extract share/article-reader/article.html share/man/man1/article-extract.1.gz \
  share/bash-completion/completions/article-extract share/doc/article-reader/copyright \
  share/doc/article-reader/changelog.gz; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
if [ -e "$prefix/bin/article-reader" ]; then
  for file in share/applications/article-reader.desktop share/icons/hicolor/scalable/apps/article-reader.svg \
    share/man/man1/article-reader.1.gz; do
    [ -e "$prefix/$file" ] || fail "not installed with the window: $file"
  done
  ls "$prefix"/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "no metainfo installed"
fi

# 滨江市图书馆夜间阅览室正式开放, the sample page's title
title=$'\xe6\xbb\xa8\xe6\xb1\x9f\xe5\xb8\x82\xe5\x9b\xbe\xe4\xb9\xa6\xe9\xa6\x86\xe5\xa4\x9c\xe9\x97\xb4\xe9\x98\x85\xe8\xa7\x88\xe5\xae\xa4\xe6\xad\xa3\xe5\xbc\x8f\xe5\xbc\x80\xe6\x94\xbe'
# Runs a command with its standard input on a terminal of its own (a pseudo-terminal), where
# article-extract given no input reads its bundled sample page (given a pipe or a file, it reads that).
on_a_terminal() {
  /usr/bin/python3 -c 'import os, subprocess, sys
terminal, side = os.openpty()
sys.exit(subprocess.run(sys.argv[1:], stdin=side).returncode)' "$@"
}
reads_its_sample() {
  local root=$1 out
  # From another working folder, so nothing is found relative to where it is started.
  out=$(cd / && on_a_terminal "$root/bin/article-extract" --json 2>"$work/said") ||
    { fail "$root: article-extract failed"; return; }
  local want="{\"source\":\"$root/share/article-reader/article.html\",\"title\":\"$title\","
  [[ $out == "$want"* ]] || fail "$root: article-extract with no input printed: ${out:0:200}"
  [ "$(cat "$work/said")" = "article-extract: no input given: reading the bundled sample page; see --help" ] ||
    fail "$root: article-extract with no input said: $(cat "$work/said")"
}
reads_its_sample "$prefix"

# Moved elsewhere, the tree reads its own copy, not the one where it was installed.
moved="$work/moved/elsewhere"
mkdir -p "$(dirname "$moved")"
mv "$prefix" "$moved"
reads_its_sample "$moved"

# Reached through a link to the program, it still finds the tree the program is in.
mkdir -p "$work/links"
ln -s "$moved/bin/article-extract" "$work/links/article-extract"
out=$(cd / && on_a_terminal "$work/links/article-extract" --json 2>/dev/null)
[[ $out == "{\"source\":\"$moved/share/article-reader/article.html\""* ]] || fail "through a link: ${out:0:200}"

# The Python module, when it is built, imports from the installed tree and reads the sample page.
if [ -d "$moved/lib/python3/dist-packages/article_reader" ]; then
  got=$(cd / && PYTHONPATH="$moved/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, article_reader
assert article_reader.__file__.startswith(sys.argv[1]), article_reader.__file__
with open(sys.argv[1] + "/../../../share/article-reader/article.html", "rb") as page:
    print(article_reader.extract(page.read()).title)' "$moved/lib/python3/dist-packages") ||
    fail "the installed Python module failed"
  [ "$got" = "$title" ] || fail "the installed Python module read the title [$got]"
fi

# The window starts offscreen and keeps running until it is stopped.
if [ -e "$moved/bin/article-reader" ]; then
  status=0
  QT_QPA_PLATFORM=offscreen timeout 3 "$moved/bin/article-reader" || status=$?
  [ $status -eq 124 ] || fail "the installed window ended with status $status before it was stopped"
fi

rm -rf "$work"
[ $failures -eq 0 ] || exit 1
echo "installed tree runs where it is installed and where it is moved"
