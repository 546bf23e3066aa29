#!/usr/bin/env bash
# Makes the Windows packages of a MinGW build and checks the installer under Wine:
#   - cpack makes a zip and an NSIS installer, both holding bin/zq5826-flash.exe, the README and the
#     licence (and bin/zq5826-writer.exe when the build has the desktop program);
#   - the installer runs silently (/S) in a prefix of its own; the installed zq5826-flash.exe answers
#     --version; the Start menu has the uninstaller (and the desktop program); the uninstall key exists;
#   - the uninstaller runs silently, and nothing of the installation is left behind: no file or folder
#     outside the temporary folders, no Start-menu entry, no registry key.
# Prints the packages' sizes and the zip's contents.
# Usage: test-windows-install.sh BUILD_DIR WORK_DIR WINE_RUN_SCRIPT with-writer|without-writer
set -euo pipefail
build="$1"; work="$2"; wine_run="$3"; writer="$4"
rm -rf "$work"; mkdir -p "$work"
fail=0

if ! cpack --config "$build/CPackConfig.cmake" -G "ZIP;NSIS" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "cpack -G ZIP;NSIS failed"; exit 1
fi
zips=("$work"/out/*.zip); zip="${zips[0]}"
installers=("$work"/out/*.exe); installer="${installers[0]}"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
echo "== $(basename "$zip"): $(stat -c %s "$zip") bytes; $(basename "$installer"): $(stat -c %s "$installer") bytes"
listing="$(cmake -E tar tvf "$zip")"
echo "$listing"
expect=(bin/zq5826-flash.exe README.md LICENSE.txt)
[ "$writer" = with-writer ] && expect+=(bin/zq5826-writer.exe)
for path in "${expect[@]}"; do
  grep -qE "/$path\$" <<<"$listing" || { echo "missing from the zip: $path"; fail=1; }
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
answer="$(bash "$wine_run" "$prefix" "C:\\Program Files\\$name\\bin\\zq5826-flash.exe" --version | tr -d '\r')"
if [ "$answer" != "zq5826-flash $version" ]; then
  echo "installed zq5826-flash.exe --version said '$answer'"; fail=1
else
  echo "installed: $answer"
fi
menu="$(cd "$prefix/drive_c" && find . -path "*/Start Menu/Programs/$name/*" | sort)"
echo "Start menu:"; echo "$menu"
links=(Uninstall.lnk README.lnk Licence.lnk)
[ "$writer" = with-writer ] && links+=("$name.lnk")
for link in "${links[@]}"; do
  grep -qF "/$name/$link" <<<"$menu" || { echo "no Start-menu entry $link"; fail=1; }
done
registry_has "$uninstall_key" || { echo "no uninstall key ...\\$uninstall_key after installing"; fail=1; }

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
