#!/usr/bin/env bash
# Each manual page renders with man -l, without a warning from the formatter, and has its sections;
# article-extract(1) names every option the program's --help lists.
# Usage: manual_pages.sh ARTICLE_EXTRACT PAGE.1.gz...
set -euo pipefail
program=$1
shift
[ $# -gt 0 ] || { echo "no manual page given" >&2; exit 1; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for page in "$@"; do
  [ -s "$page" ] || { fail "$page: missing or empty"; continue; }
  name=$(basename "$page" .1.gz)
  errors=$(mktemp)
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$errors") || fail "$page: man -l failed"
  [ ! -s "$errors" ] || fail "$page: the formatter warns: $(cat "$errors")"
  rm -f "$errors"
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$section\$" <<<"$shown" || fail "$page: no $section section"
  done
  grep -q "^ *$name - " <<<"$shown" || fail "$page: the NAME line does not name $name"
done

# The generated page keeps up with the program: every long option of --help is in it.
for page in "$@"; do
  [ "$(basename "$page")" = article-extract.1.gz ] || continue
  source_text=$(gzip -dc "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
  options=$("$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  [ -n "$options" ] || fail "$program --help lists no option"
  for option in $options; do
    grep -qF -- "$option" <<<"$source_text" || fail "$page does not mention $option"
  done
done

# Both pages say how a page's bytes are read, in the same steps as the README; article-extract(1) has
# the exit statuses of its --help as a section of their own.
for page in "$@"; do
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --nh --nj -l "$page" 2>/dev/null | sed 's/^ *//')
  for words in "as UTF-8 when its <meta> declaration names utf-8;" \
    "all its bytes are well-formed UTF-8 with at least 4 characters beyond ASCII" \
    "or, when it declares none, the charset its HTTP answer named" \
    "is converted into code page 936, each character it lacks becoming ?" \
    "as GBK otherwise: no declaration, or a name no converter knows."; do
    grep -qF -- "$words" <<<"$(tr '\n' ' ' <<<"$shown" | tr -s ' ')" || fail "$page does not say: $words"
  done
  [ "$(basename "$page")" = article-extract.1.gz ] || continue
  statuses=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$shown" | grep -oE '^(0|1|2|255) ' | tr -d ' ' | tr '\n' ' ')
  [ "$statuses" = "0 1 2 255 " ] || fail "$page: the EXIT STATUS section lists [$statuses]"
done

[ $failures -eq 0 ] || exit 1
echo "manual pages render: $*"
