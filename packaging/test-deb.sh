#!/usr/bin/env bash
# Makes the Debian package of a build and checks it without touching the real system:
#   - cpack -G DEB builds it, with dependencies found by dpkg-shlibdeps;
#   - it holds every program and file of the list of what Linux ships (SHIPPING, made from
#     cmake/ZqShipping.cmake) under /usr, and no program that the list does not name;
#   - dpkg installs it into a throw-away root (--root), and every listed program answers --version
#     from there; dpkg --purge then leaves no file of it behind.
# Prints the package's contents and sizes. lintian, when installed, runs too (its findings are shown).
# Usage: test-deb.sh BUILD_DIR WORK_DIR SHIPPING
set -euo pipefail
build="$1"; work="$2"; shipping="$3"
rm -rf "$work"; mkdir -p "$work"
fail=0
for tool in dpkg-deb dpkg dpkg-query; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: the Debian package cannot be checked"; exit 1; }
done
# The list: "program PATH" and "file PATH" lines, PATH under the prefix (/usr in the package).
programs=(); files=()
while IFS=$'\t' read -r kind path; do
  case "$kind" in
    program) programs+=("/usr/$path"); files+=("/usr/$path") ;;
    file) files+=("/usr/$path") ;;
    *) echo "unexpected line in $shipping: $kind $path"; exit 1 ;;
  esac
done <"$shipping"
[ "${#programs[@]}" -gt 0 ] || { echo "$shipping lists no program"; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "cpack -G DEB failed"; exit 1
fi
debs=("$work"/out/*.deb)
deb="${debs[0]}"
package="$(dpkg-deb -f "$deb" Package)"
version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $depends"
dpkg-deb -c "$deb" | awk '{print $3, $6}'

contents="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
for path in "${files[@]}"; do
  grep -qx "$path" <<<"$contents" || { echo "missing from the package: $path"; fail=1; }
done
while read -r path; do
  [[ " ${programs[*]} " == *" $path "* ]] || { echo "a program the list does not name: $path"; fail=1; }
done < <(grep '^/usr/bin/.' <<<"$contents" || true)
if [[ " ${programs[*]} " == *" /usr/bin/zq5826-writer "* ]]; then
  # The desktop program links Qt: the dependencies must name it, or the package installs broken.
  grep -q 'libqt6widgets6' <<<"$depends" || { echo "Depends lacks Qt's libqt6widgets6"; fail=1; }
fi
grep -qE '(^|, )libc6( |,|$)' <<<"$depends" || { echo "Depends lacks libc6"; fail=1; }
if grep -q '^/usr/local' <<<"$contents"; then echo "files under /usr/local"; fail=1; fi

# A root of our own: dpkg's database folders and nothing else. Dependencies are not in this root,
# so they are not enforced here; they were checked above.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-depends --force-not-root)
if ! "${dpkg_root[@]}" -i "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "dpkg could not install the package into $root"; exit 1
fi
status="$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package")"
[ "$status" = "install ok installed" ] || { echo "after install: $status"; fail=1; }

for path in "${programs[@]}"; do
  program="$root$path"
  name="$(basename "$program")"
  answer="$("$program" --version 2>&1 || true)"
  if [ "$answer" != "$name $version" ]; then
    echo "$name --version from the installed root said '$answer', not '$name $version'"; fail=1
  else
    echo "installed: $answer"
  fi
done
if command -v desktop-file-validate >/dev/null && [ -f "$root/usr/share/applications/zq5826-writer.desktop" ]; then
  desktop-file-validate "$root/usr/share/applications/zq5826-writer.desktop" || fail=1
fi
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" || true
fi

if ! "${dpkg_root[@]}" --purge "$package" >"$work/remove.log" 2>&1; then
  cat "$work/remove.log"; echo "dpkg could not remove the package"; exit 1
fi
left="$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" \
          -not -path "$root/var/lib/dpkg" -not -path "$root/var/lib/dpkg/*")"
if [ -n "$left" ]; then
  echo "left behind after dpkg --purge:"; echo "$left"; fail=1
fi
if dpkg-query --admindir="$root/var/lib/dpkg" -W "$package" >/dev/null 2>&1 \
   && [ -n "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package" | grep -v not-installed)" ]; then
  echo "dpkg still lists $package after --purge"; fail=1
fi
[ "$fail" -eq 0 ] && echo "the package installs, runs and removes cleanly"
exit "$fail"
