# Shared by the shell end-to-end tests: counts checks and ends with the
# line "NAME: N passed, M failed" and a failing status when any failed.
passed=0
failed=0
check() { # check NAME 'CONDITION', the condition being shell code
  if eval "$2"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1" >&2
  fi
}
finish() { # finish NAME
  echo "$1: $passed passed, $failed failed"
  exit $((failed > 0))
}
skip() { # skip WHY: ends the test as one ctest reports skipped (status 77)
  echo "skipped: $1"
  exit 77
}
