#!/usr/bin/env bash
# Fails when a module includes a header of a module it may not use: the modules' direction as the
# build links them (the simulator includes no host module, the host programs' libraries no
# simulator; simline/ is the one place where link/ and sim/ meet). The simulator's own tests are held
# to the simulator's rule; the other modules' tests may use what they test against.
#   check-module-includes.sh SOURCE_DIR
set -euo pipefail
root="$1"

# module: the modules its files may include (its own first). The most specific folder applies.
rules='
image:     image
target:    target
link:      link image target
sim:       sim
sim/cpu:   sim/cpu
sim/chip:  sim/chip sim/cpu
sim/gdb:   sim/gdb sim/chip sim/cpu
simline:   simline sim link image target
app:       app link image target
cli:       cli link image target sim simline tools
tools:     tools sim simline link image target
bench:     bench sim simline link image target tools
'
modules=$(sed -n 's/^\([a-z0-9_/-]*\):.*/\1/p' <<<"$rules")

# The module a path belongs to (the longest folder of the rules that holds it), or nothing.
module_of() {
  local best=""
  for m in $modules; do
    case "$1" in "$m"/*) [ ${#m} -gt ${#best} ] && best="$m" ;; esac
  done
  echo "$best"
}
allowed_of() { sed -n "s|^$1: *||p" <<<"$rules"; }

status=0 count=0
while IFS= read -r -d '' file; do
  rel="${file#"$root"/}"
  own=$(module_of "$rel")
  [ -n "$own" ] || continue
  # Host modules' tests run against the simulator and the tools; the simulator's tests do not.
  case "$rel" in */tests/*) case "$own" in sim | sim/*) ;; *) continue ;; esac ;; esac
  count=$((count + 1))
  allowed=$(allowed_of "$own")
  while IFS= read -r header; do
    used=$(module_of "$header")
    [ -n "$used" ] || continue
    ok=0
    for a in $allowed; do
      case "$used" in "$a" | "$a"/*) ok=1 ;; esac
    done
    if [ "$ok" -eq 0 ]; then
      echo "FAIL $rel includes \"$header\": $own may use only $allowed"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$root" \( -name build -o -name .git \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
[ "$count" -gt 0 ] || { echo "no sources found in $root"; exit 1; }
[ "$status" -eq 0 ] && echo "ok   $count files include only the modules they may use"
exit "$status"
