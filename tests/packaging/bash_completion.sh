#!/usr/bin/env bash
# The completion script loads in a plain bash and completes what the program accepts: its long options,
# the values of an option with a fixed set, folders or files where the option names one, nothing for a
# number or a free text, and file names for inputs. The kinds of option are checked on a stand-in whose
# --help shows each of them as the command-line library writes it; the real program's own options and
# values are checked on the real program.
# Usage: bash_completion.sh COMPLETION_SCRIPT ARTICLE_EXTRACT
set -euo pipefail
export LC_ALL=C
script=$1
program=$2

# Loading it alone, as bash-completion would on first use, prints nothing and registers the function.
loaded=$(bash --norc --noprofile -c "source '$script' && complete -p article-extract" 2>&1)
[ "$loaded" = "complete -F _article_extract article-extract" ] || { echo "FAIL: loading gave: $loaded" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/tree/pages"
cd "$work/tree"
touch page-one.html page-two.htm notes.txt

cat >"$work/stand-in" <<'HELP'
#!/bin/sh
cat <<'TEXT'
Reads pages.
Usage: stand-in [OPTIONS] [INPUT...]

Positionals:
  INPUT TEXT ...              Page to read.

Options:
  -h,--help                   Print this help message and exit
  --flag                      A flag, with --not-an-option in its description.
  --choice ENUM:value in {gbk->1,utf-8->0} OR {1,0}
                              A value from a set, as an enumeration shows it.
  --member TEXT:{auto,gbk,utf-8}
                              A value from a set, as a membership check shows it.
  --pick auto|gbk|utf-8       A value from a set, as the reader names its choices.
  --list FILE ...             A file.
  --into DIR                  A folder.
  -j,--jobs N:INT in [1 - 256]
                              A number with a range.
  --wait SECONDS:POSITIVE     A number.
  --size UINT:SIZE [b, kb(=1024b), ...]:UINT in [1 - 2147483647]
                              A size.
  --agent TEXT                A free text.
  --loud Excludes: --quiet    A flag that excludes another.
  --quiet Excludes: --loud
                              The other.

The reader's own layout:
  -k, --keep N                A short name and a long one, and a number, whose
                              description goes on to a line that begins with
                              --not-an-option-either.
      --tidy                  A flag.
      --kind auto|gbk         A value from a set.
      --store DIR             A folder.
TEXT
HELP
chmod +x "$work/stand-in"

bash --norc --noprofile -s "$script" "$program" "$work/stand-in" <<'CASES'
set -uo pipefail
source "$1"
failures=0
# complete PROGRAM WORD... : what completing the last word offers, sorted, on one line
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _article_extract 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: completing [$*]: got [$got], want [$want]" >&2
    failures=$((failures + 1))
  fi
}
files="notes.txt page-one.html page-two.htm pages"

# Each kind of option, as the stand-in's --help shows it.
s=$3
expect "--agent --choice --flag --help --into --jobs --keep --kind --list --loud --member --pick --quiet --size --store --tidy --wait" "$s" --
expect "- --agent --choice --flag --help --into --jobs --keep --kind --list --loud --member --pick --quiet --size --store --tidy --wait" "$s" -
expect "--list --loud" "$s" --l
expect "gbk utf-8" "$s" --choice ""
expect "gbk" "$s" --choice g
expect "utf-8" "$s" --choice = u
expect "gbk utf-8" "$s" --flag --choice =
expect "auto gbk utf-8" "$s" --member ""
expect "auto gbk utf-8" "$s" --pick ""
expect "utf-8" "$s" --pick u
expect "$files" "$s" --list ""
expect "pages" "$s" --into ""
expect "pages" "$s" --into = p
expect "" "$s" --jobs ""
expect "" "$s" -j ""
expect "" "$s" --wait ""
expect "" "$s" --size ""
expect "" "$s" --agent ""
# After a flag or a completed option, and with no option at all, come inputs: file names.
expect "$files" "$s" ""
expect "page-one.html page-two.htm pages" "$s" page
expect "page-one.html page-two.htm pages" "$s" --flag pa
expect "page-one.html page-two.htm pages" "$s" --loud pa
expect "page-one.html page-two.htm pages" "$s" --choice gbk pa
expect "--quiet" "$s" --loud --q
expect "" "$s" -k ""
expect "" "$s" --keep ""
expect "auto gbk" "$s" --kind ""
expect "pages" "$s" --store ""
expect "page-one.html page-two.htm pages" "$s" --tidy pa

# The real program: every long option of its --help is offered, and its output encodings.
p=$2
all=$("$p" --help | grep -oE -- '(^|[ ,])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u | tr '\n' ' ' | sed 's/ $//')
[ -n "$all" ] || { echo "FAIL: $p --help lists no option" >&2; failures=$((failures + 1)); }
expect "$all" "$p" --
expect "gbk utf-8" "$p" --encoding ""
expect "auto big5 gb18030 gbk utf-8" "$p" --input-encoding ""
expect "$files" "$p" --json ""
expect "" "$p" -j ""
expect "" "$p" --max-page-size ""
expect "$files" "$p" --input-list ""
expect "pages" "$p" --output-dir ""
exit $failures
CASES
echo "bash completion completes options, values, folders and files"
