#!/usr/bin/env bash
# Checks that a program's man page stays true to its --help:
#   - every option that --help lists is described in the man page's OPTIONS section, and every option
#     described there is one that --help lists;
#   - every exit code that --help names (after "Exit codes:") is described under EXIT STATUS;
#   - the page formats without a warning;
#   - with --completion FILE: the bash completion offers exactly the options of --help, and after an
#     option whose values --help lists ("--format TEXT:{auto,ihex,...}") exactly those values.
# Usage: check-man-page.sh PROGRAM MANPAGE [--completion FILE] [RUNNER...]
#   (RUNNER, e.g. Wine, starts PROGRAM)
set -euo pipefail
program="$1"; page="$2"; shift 2
completion=""
if [ "${1:-}" = "--completion" ]; then completion="$2"; shift 2; fi
fail=0

help="$("$@" "$program" --help | tr -d '\r')"

# Options of --help: the first field of the lines indented by two spaces that start with '-',
# such as "  -p,--port TEXT ..." (descriptions continue further in).
help_options="$(printf '%s\n' "$help" | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort -u)"

# Options of the man page: the tag line after each .TP of the OPTIONS section, such as
# ".BR \-p ", " \-\-port " " \fIPORT\fR"; a tag line that names no option (FILE) gives none.
section() { # name: the lines of one .SH section
  awk -v name="$1" '/^\.SH /{inside = ($0 == ".SH " name); next} inside' "$page"
}
tags() { # the line after each .TP, from standard input
  awk 'prev == ".TP" {print} {prev = $0}'
}
page_options="$(section OPTIONS | tags | sed 's/\\-/-/g; s/\\f[BIRP]//g' \
  | grep -oE '(^|[ "])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed 's/^[ "]//' | sort -u || true)"

missing="$(comm -23 <(printf '%s\n' "$help_options") <(printf '%s\n' "$page_options"))"
extra="$(comm -13 <(printf '%s\n' "$help_options") <(printf '%s\n' "$page_options"))"
if [ -n "$missing" ]; then
  echo "$page: options of --help not described under OPTIONS:" $missing; fail=1
fi
if [ -n "$extra" ]; then
  echo "$page: options described under OPTIONS that --help does not list:" $extra; fail=1
fi
if [ -z "$help_options" ]; then
  echo "$program --help lists no options"; fail=1
fi

if [ -n "$completion" ]; then
  # The words of the completion's option list: compgen -W '...' over lines, up to the closing quote.
  offered="$(awk "/compgen -W '-/{on=1} on{print} on && /' --/{on=0}" "$completion" \
    | sed "s/.*compgen -W//; s/' -- .*//" \
    | grep -oE "(^|[ '])--?[A-Za-z0-9][A-Za-z0-9-]*" | sed "s/^[ ']//" | sort -u)"
  if [ "$offered" != "$help_options" ]; then
    echo "$completion: the options offered differ from --help:"
    diff <(printf '%s\n' "$help_options") <(printf '%s\n' "$offered") || true
    fail=1
  fi
  # Each option with a list of values in --help, e.g. "  --format TEXT:{auto,ihex,binary,srec}".
  while read -r option values; do
    [ -n "$option" ] || continue
    words="$(awk -v option="$option" '$0 ~ "^ *" option "[ |)]" {on=1} on && /compgen -W/ {print; exit}' "$completion" \
      | sed "s/.*compgen -W '//; s/' -- .*//" | tr ' ' '\n' | grep . | sort)"
    listed="$(printf '%s\n' "$values" | tr ',' '\n' | sort)"
    if [ "$words" != "$listed" ]; then
      echo "$completion: the values offered after $option differ from --help:"
      diff <(printf '%s\n' "$listed") <(printf '%s\n' "$words") || true
      fail=1
    fi
  done < <(printf '%s\n' "$help" | sed -n 's/^  \(--[A-Za-z0-9-]*\) [A-Z]*:{\([^}]*\)}.*/\1 \2/p')
fi

help_codes="$(printf '%s\n' "$help" | sed -n '/^Exit codes:/,$p' | grep -oE '(^|[ :,])[0-9]+ [a-z]' \
  | grep -oE '[0-9]+' | sort -u || true)"
page_codes="$(section 'EXIT STATUS' | tags | sed -n 's/^\.BR\{0,1\} \([0-9][0-9]*\).*/\1/p' | sort -u)"
missing_codes="$(comm -23 <(printf '%s\n' "$help_codes") <(printf '%s\n' "$page_codes"))"
if [ -n "$missing_codes" ]; then
  echo "$page: exit codes of --help not described under EXIT STATUS:" $missing_codes; fail=1
fi

if command -v groff >/dev/null; then
  warnings="$(groff -man -ww -z "$page" 2>&1)"
  if [ -n "$warnings" ]; then
    echo "$page: groff warns:"; echo "$warnings"; fail=1
  fi
fi

if [ "$fail" -eq 0 ]; then
  echo "$page: $(printf '%s\n' "$help_options" | wc -l) options and $(printf '%s\n' "$help_codes" | grep -c . || true) exit codes agree with --help"
fi
exit "$fail"
