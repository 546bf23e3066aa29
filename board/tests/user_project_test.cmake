# A user's own firmware project built with cmake/h8300-elf.cmake (configure, build), then run on
# the virtual board: it must send its line. Run as cmake -P with SOURCE, BINARY, TOOLCHAIN_FILE,
# ELF_ROOT and SIM.
file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
          "-DZQ_H8_ELF_ROOT=${ELF_ROOT}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the user project failed:\n${out}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the user project failed:\n${out}")
endif()
execute_process(COMMAND "${SIM}" --fast --run "${BINARY}/user_app.elf" --stop-after 1 RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE log TIMEOUT 30)
string(FIND "${out}" "user project 176366" at)
if(at LESS 0)
  message(FATAL_ERROR "the user project's program did not send its line (exit ${status}):\n${out}\n${log}")
endif()
