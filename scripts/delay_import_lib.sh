#!/bin/sh
# Makes a delay-import library from a mingw-w64 import library: the same functions, but the DLL
# is loaded at the first call of one of them instead of when the program starts.
#   delay_import_lib.sh NM DLLTOOL IMPORT_LIBRARY DLL_NAME OUTPUT
set -eu
nm=$1 dlltool=$2 import=$3 dll=$4 out=$5
def="$out.def"
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  "$nm" "$import" 2>/dev/null | sed -n 's/^.* I __imp__\(.*\)$/\1/p' | sort -u
} > "$def"
# -k: the stdcall names keep their @N in the library's symbols and lose it in the imported name.
"$dlltool" -k -d "$def" -D "$dll" -y "$out"
