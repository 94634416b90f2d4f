# cmake -DFILE=PATH -DLIMIT=BYTES -P FileSizeAtMost.cmake: fails unless FILE exists and holds at
# most LIMIT bytes.
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} is missing")
endif()
file(SIZE "${FILE}" size)
math(EXPR kib "${size} / 1024")
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} holds ${size} bytes (${kib} KiB), more than ${LIMIT}")
endif()
message(STATUS "${FILE} holds ${size} bytes (${kib} KiB), at most ${LIMIT}")
