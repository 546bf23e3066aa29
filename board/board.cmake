# zq_board_program(NAME SOURCES file.c ... [MODULES module ...]): a C program for the ZQ5826 board,
# built with the H8/300H C compiler (gcc-h8300-hms) together with the start-up code (crt0.s and the
# default vector handler, interrupts.c) and the serial channel 1 library of this folder, and linked
# for the board's memory map (zq5826.ld). MODULES adds the optional parts that fill vectors, each
# only where the program wants it: `timer` (timer.h, IMIA0) and `sci1_rx` (sci1's interrupt-driven
# receive, RXI1 and ERI1). Writes, in the current
# binary folder, NAME.mot (S-records, ready for zq5826-flash) and NAME.bin (the flash contents from
# address 0, gaps filled with the erased value 0xFF). Callers check ZQ_H8_CC first.
#
# -mh selects the H8/300H in advanced mode (24-bit addresses, 32-bit pointers, 16-bit int). The
# program links with -nostdlib: the libgcc of the Debian cross compiler is built for the plain
# H8/300 only and cannot be linked into H8/300H code, so a program must not need its helpers
# (32-bit multiplication and division, floating point).
include("${PROJECT_SOURCE_DIR}/cmake/ZqCrossTools.cmake")
set(ZQ_BOARD_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(ZQ_BOARD_C_FLAGS -mh -Os -ffreestanding -nostdlib -std=c99 -pedantic -Wall -W -Werror)

function(zq_board_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;MODULES" ${ARGN})
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    list(APPEND sources "${source}")
  endforeach()
  set(board_sources "${ZQ_BOARD_DIR}/crt0.s" "${ZQ_BOARD_DIR}/interrupts.c" "${ZQ_BOARD_DIR}/sci1.c")
  foreach(module IN LISTS ARG_MODULES)
    if(NOT module MATCHES "^(timer|sci1_rx)$")
      message(FATAL_ERROR "zq_board_program(${name}): no board module \"${module}\" (timer, sci1_rx)")
    endif()
    list(APPEND board_sources "${ZQ_BOARD_DIR}/${module}.c")
  endforeach()
  file(GLOB board_headers "${ZQ_BOARD_DIR}/*.h")
  set(out "${CMAKE_CURRENT_BINARY_DIR}")
  # Relative output names: the linker writes the file name into the S0 header record.
  add_custom_command(
    OUTPUT "${out}/${name}.mot" "${out}/${name}.bin"
    COMMAND "${ZQ_H8_GCC}" ${ZQ_BOARD_C_FLAGS} "-I${ZQ_BOARD_DIR}" -T "${ZQ_BOARD_DIR}/zq5826.ld"
            ${board_sources} ${sources}
            -Wl,--oformat,srec -o "${name}.mot"
    COMMAND "${ZQ_H8_OBJCOPY}" -I srec -O binary --gap-fill 0xff "${name}.mot" "${name}.bin"
    DEPENDS ${sources} ${board_sources} ${board_headers} "${ZQ_BOARD_DIR}/zq5826.ld"
    WORKING_DIRECTORY "${out}"
    COMMENT "Compiling the board program ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}/${name}.mot" "${out}/${name}.bin")
endfunction()
