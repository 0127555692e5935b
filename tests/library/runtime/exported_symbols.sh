#!/usr/bin/env bash
# libnald.so exports its four functions and nothing else.
set -euo pipefail
library=$1
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtDdBbRrVvWwi]$/ {print $3}' | sort | tr '\n' ' ')
expected="NALD_GetData NALD_Init NALD_SendData NALD_Terminate "
if [ "$exported" != "$expected" ]; then
  echo "exported: $exported"
  echo "expected: $expected"
  exit 1
fi
