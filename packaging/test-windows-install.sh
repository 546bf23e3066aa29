#!/usr/bin/env bash
# Makes the Windows packages of a MinGW build and checks the installer under Wine:
#   - cpack makes a zip and an NSIS installer; the zip holds every program and file of the list of what
#     Windows ships (SHIPPING, made from cmake/ZqShipping.cmake) and no program that the list does not
#     name; README.txt and LICENSE.txt are the README and the licence as Windows' editors read them
#     (UTF-8 byte order mark, CR LF);
#   - the installer runs silently (/S) in a prefix of its own and installs every listed file; the
#     installed zq5826-flash.exe answers --version; the Start menu has every listed entry and the
#     uninstaller, its README entry opens README.txt; the uninstall key exists and its DisplayIcon is
#     the installed desktop program;
#   - the uninstaller runs silently, and nothing of the installation is left behind: no file or folder
#     outside the temporary folders, no Start-menu entry, no registry key.
# Prints the packages' sizes and the zip's contents.
# Usage: test-windows-install.sh BUILD_DIR WORK_DIR WINE_RUN_SCRIPT SHIPPING
set -euo pipefail
build="$1"; work="$2"; wine_run="$3"; shipping="$4"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
rm -rf "$work"; mkdir -p "$work"
fail=0
for tool in makensis wine wineserver; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: the Windows packages cannot be made or checked"; exit 1; }
done
# The list: "program PATH", "file PATH" (under the installation folder) and "menu NAME" lines.
programs=(); files=(); menu=()
while IFS=$'\t' read -r kind path; do
  case "$kind" in
    program) programs+=("$path"); files+=("$path") ;;
    file) files+=("$path") ;;
    menu) menu+=("$path") ;;
    *) echo "unexpected line in $shipping: $kind $path"; exit 1 ;;
  esac
done <"$shipping"
[ "${#programs[@]}" -gt 0 ] || { echo "$shipping lists no program"; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G "ZIP;NSIS" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "cpack -G ZIP;NSIS failed"; exit 1
fi
zips=("$work"/out/*.zip); zip="${zips[0]}"
installers=("$work"/out/*.exe); installer="${installers[0]}"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
echo "== $(basename "$zip"): $(stat -c %s "$zip") bytes; $(basename "$installer"): $(stat -c %s "$installer") bytes"
listing="$(cmake -E tar tvf "$zip")"
echo "$listing"
top="$(basename "$zip" .zip)"
names="$(cmake -E tar tf "$zip")"
for path in "${files[@]}"; do
  grep -qxF "$top/$path" <<<"$names" || { echo "missing from the zip: $path"; fail=1; }
done
while read -r path; do
  [[ " ${programs[*]} " == *" $path "* ]] || { echo "a program the list does not name in the zip: $path"; fail=1; }
done < <(grep -E "^$top/bin/[^/]+\.exe\$" <<<"$names" | sed "s|^$top/||" || true)
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
# The text files for Notepad: the byte order mark, then the source with CR LF line ends.
for text in README.md:README.txt LICENSE:LICENSE.txt; do
  source_name=${text%%:*} shipped=${text#*:}
  [[ " ${files[*]} " == *" $shipped "* ]] || continue
  if ! { printf '\357\273\277'; sed 's/$/\r/' "$source_dir/$source_name"; } | cmp -s - "$work/zip/$top/$shipped"; then
    echo "$shipped is not $source_name with a UTF-8 byte order mark and CR LF line ends"; fail=1
  fi
done

prefix="$work/wineprefix"
bash "$wine_run" "$prefix"
wine_wait() { WINEPREFIX="$prefix" wineserver -w; }
# The state of the prefix: its files outside the temporary folders, and its registry.
snapshot() {
  (cd "$prefix/drive_c" && find . -path './users/*/AppData/Local/Temp' -prune -o -path './users/*/Temp' -prune \
     -o -path './windows/temp' -prune -o -print | sort)
}
registry_has() { grep -qiF "$1" "$prefix/system.reg" "$prefix/user.reg"; }
wine_wait
snapshot >"$work/before.txt"

name="ZQ5826 Flash Writer"
uninstall_key="Uninstall\\\\$name]"
bash "$wine_run" "$prefix" "$installer" /S
wine_wait
dir="$prefix/drive_c/Program Files/$name"
if [ ! -f "$dir/bin/zq5826-flash.exe" ]; then
  echo "the silent installer put no bin/zq5826-flash.exe into C:\\Program Files\\$name"; exit 1
fi
for path in "${files[@]}"; do
  [ -f "$dir/$path" ] || { echo "not installed: $path"; fail=1; }
done
answer="$(bash "$wine_run" "$prefix" "C:\\Program Files\\$name\\bin\\zq5826-flash.exe" --version | tr -d '\r')"
if [ "$answer" != "zq5826-flash $version" ]; then
  echo "installed zq5826-flash.exe --version said '$answer'"; fail=1
else
  echo "installed: $answer"
fi
menu_found="$(cd "$prefix/drive_c" && find . -path "*/Start Menu/Programs/$name/*" | sort)"
echo "Start menu:"; echo "$menu_found"
for link in "${menu[@]/%/.lnk}" Uninstall.lnk; do
  grep -qF "/$name/$link" <<<"$menu_found" || { echo "no Start-menu entry $link"; fail=1; }
done
# A shortcut holds its target's path (in ANSI or UTF-16 characters).
lnk_targets() { python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
name = sys.argv[2]
sys.exit(0 if name.encode() in data or name.encode('utf-16-le') in data else 1)
PY
}
readme_link="$(find "$prefix/drive_c" -path "*/Start Menu/Programs/$name/README.lnk" | head -n1)"
if [ -n "$readme_link" ] && ! lnk_targets "$readme_link" 'README.txt'; then
  echo "the Start-menu entry README does not open README.txt"; fail=1
fi
registry_has "$uninstall_key" || { echo "no uninstall key ...\\$uninstall_key after installing"; fail=1; }
# Apps & features takes the installation's icon from DisplayIcon: the desktop program, when shipped.
if [[ " ${programs[*]} " == *" bin/zq5826-writer.exe "* ]]; then
  icon="$(bash "$wine_run" "$prefix" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" \
            /v DisplayIcon 2>/dev/null | tr -d '\r' | sed -n 's/^ *DisplayIcon *REG_[A-Z_]* *//p')"
  if [ -z "$icon" ]; then
    icon="$(bash "$wine_run" "$prefix" reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" \
              /v DisplayIcon 2>/dev/null | tr -d '\r' | sed -n 's/^ *DisplayIcon *REG_[A-Z_]* *//p')"
  fi
  if [ "$icon" != "C:\\Program Files\\$name\\bin\\zq5826-writer.exe" ]; then
    echo "DisplayIcon of the uninstall entry is '$icon', not the installed bin\\zq5826-writer.exe"; fail=1
  else
    echo "DisplayIcon: $icon"
  fi
fi

bash "$wine_run" "$prefix" "C:\\Program Files\\$name\\Uninstall.exe" /S
wine_wait   # the uninstaller runs from a copy of itself in the temporary folder
snapshot >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
  echo "left behind after uninstalling (< gone, > new):"; cat "$work/left.txt"; fail=1
fi
registry_has "$uninstall_key" && { echo "the uninstall key is left in the registry"; fail=1; }
for key in "\\\\$name]" "\\\\The ZQ5826 flash writer developers]"; do
  registry_has "$key" && { echo "the registry key ...$key is left"; fail=1; }
done

[ "$fail" -eq 0 ] && echo "the installer installs, runs and uninstalls cleanly"
exit "$fail"
