#!/usr/bin/env bash
# Fails when a Windows program of the build imports a DLL that is not part of Windows itself (the
# MinGW runtime DLLs libstdc++-6, libgcc_s_seh-1 and libwinpthread-1 above all): each .exe must run
# on a plain Windows system as it is copied there.
#   check-imports.sh OBJDUMP BUILD_DIR
set -euo pipefail
objdump="$1" build="$2"
system='^(kernel32|kernelbase|ntdll|msvcrt|ucrtbase|advapi32|setupapi|cfgmgr32|user32|gdi32|comdlg32|comctl32|shell32|shlwapi|ole32|oleaut32|uxtheme|dwmapi|version|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
status=0 count=0
while IFS= read -r -d '' exe; do
  count=$((count + 1))
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  foreign=$(grep -Ev "$system" <<<"$dlls" || true)
  if [ -n "$foreign" ]; then
    echo "FAIL ${exe#"$build"/} imports: $(echo $foreign)"
    status=1
  else
    echo "ok   ${exe#"$build"/}: $(echo $dlls)"
  fi
done < <(find "$build" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path '*/wineprefix*/*' -print0)
[ "$count" -gt 0 ] || { echo "no .exe found in $build"; exit 1; }
exit "$status"
