# Runs a fuzz target once over every file kept in its regressions folder:
#   cmake -DFUZZER=<binary> -DREGRESSIONS=<folder> [-DARGS=<options>] -P replay.cmake
# Read when the test runs, not when CMake configures, so a file added to the
# folder is replayed without configuring again. No folder or an empty one
# means nothing failed yet.
file(GLOB inputs LIST_DIRECTORIES false "${REGRESSIONS}/*")
if(NOT inputs)
  message(STATUS "${REGRESSIONS}: сохранённых входов нет")
  return()
endif()
list(SORT inputs)
execute_process(COMMAND ${FUZZER} ${ARGS} ${inputs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER}: сохранённый вход снова приводит к сбою (${status})")
endif()
list(LENGTH inputs count)
message(STATUS "${FUZZER}: ${count} сохранённых входов пройдено")
