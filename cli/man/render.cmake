# SPDX-License-Identifier: MIT
# Writes morvane-cli's manual page: `cmake -DTOOL=<morvane-cli> -DOUT=<file> -P render.cmake`. The
# page comes from the same option table as the tool's --help. A sanitizer build's leak check
# stays out of the build step's way.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{LC_ALL} "C")
execute_process(COMMAND "${TOOL}" --help-man OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${TOOL} --help-man failed: ${status}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
