#!/bin/sh
# Fails when tami.exe needs a DLL that Windows itself does not bring: the .exe
# must run when copied alone onto a machine. Prints its size and imports.
set -e
exe=$1
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
  echo "$exe: no import table found" >&2
  exit 1
fi
bad=0
for dll in $dlls; do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | ntdll.dll | advapi32.dll | user32.dll | shell32.dll) ;;
    *)
      echo "$exe imports $dll, which Windows does not bring" >&2
      bad=1
      ;;
  esac
done
echo "$exe: $(wc -c < "$exe") bytes, imports" $dlls
exit $bad
