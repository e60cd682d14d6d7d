# SPDX-License-Identifier: MIT
# Writes one of the files the tool makes from its option table (the manual page, a shell's
# completion): `cmake -DTOOL=<morvane-cli> -DOPTION=--help-man -DOUT=<file> -P render.cmake`.
# A sanitizer build's leak check stays out of the build step's way; the file is written whole or
# not at all.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{LC_ALL} "C")
execute_process(COMMAND "${TOOL}" ${OPTION} OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${TOOL} ${OPTION} failed: ${status}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
