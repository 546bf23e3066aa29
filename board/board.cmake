# zq_board_program(NAME SOURCES file.c ... [MODULES module ...] [DEBUG] [TOOLCHAIN hms|elf]): a
# program for the ZQ5826 board, built together with the start-up code (crt0.s and the default
# vector handler, interrupts.c) and the serial channel 1 library of this folder, and linked for the
# board's memory map. MODULES adds the optional parts that fill vectors, each only where the program
# wants it: `timer` (timer.h, IMIA0) and `sci1_rx` (sci1's interrupt-driven receive, RXI1 and ERI1).
# Writes, in the current binary folder, NAME.mot (S-records, ready for zq5826-flash) and NAME.bin
# (the flash contents from address 0, gaps filled with the erased value 0xFF).
#
# TOOLCHAIN picks the compiler:
#   hms (the default): Debian's gcc-h8300-hms (GCC 3.4, COFF), C only, linked with zq5826.ld.
#     Callers check ZQ_H8_CC first. -mh selects the H8/300H in advanced mode (24-bit addresses,
#     32-bit pointers, 16-bit int). The program links with -nostdlib: that libgcc is built for the
#     plain H8/300 only and cannot be linked into H8/300H code, so a program must not need its
#     helpers (32-bit multiplication and division, floating point; arith.h has its own).
#   elf: h8300-elf GCC 12 (scripts/install-h8-toolchain.sh), C and C++ (.cpp sources, built with
#     h8300-elf-g++ as freestanding C++ without exceptions or RTTI), linked with zq5826-elf.ld into
#     NAME.elf, which zq5826-flash and zq5826-sim --run take as it is. Its libgcc is the H8/300H's
#     and is linked. Callers check ZQ_H8_ELF first.
#
# DEBUG builds the program for source-level debugging with GDB, without optimisation (each line's
# code in its place, every local in its frame). With elf, NAME.elf carries DWARF (-g) and GDB reads
# it directly. With hms it is compiled with -gstabs (the debug format of gcc-h8300-hms that survives
# as ELF), linked as COFF (NAME.coff) and converted by zq5826-coff2elf into NAME.elf, the file GDB
# reads; NAME.mot and NAME.bin come from the same link.
#
# zq_board_programs(NAME ...) takes the same arguments but TOOLCHAIN and builds the program with
# each toolchain there is: NAME with gcc-h8300-hms, NAME_elf with h8300-elf GCC 12.
include("${PROJECT_SOURCE_DIR}/cmake/ZqCrossTools.cmake")
set(ZQ_BOARD_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(ZQ_BOARD_C_FLAGS -mh -Os -ffreestanding -nostdlib -std=c99 -pedantic -Wall -W -Werror)

set(ZQ_BOARD_ELF_FLAGS -mh -ffreestanding -nostdlib -Wall -W -Werror)
set(ZQ_BOARD_ELF_C_FLAGS -std=c99 -pedantic)
set(ZQ_BOARD_ELF_CXX_FLAGS -std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

function(zq_board_program name)
  cmake_parse_arguments(ARG "DEBUG" "TOOLCHAIN" "SOURCES;MODULES" ${ARGN})
  if(NOT ARG_TOOLCHAIN)
    set(ARG_TOOLCHAIN hms)
  endif()
  if(NOT ARG_TOOLCHAIN MATCHES "^(hms|elf)$")
    message(FATAL_ERROR "zq_board_program(${name}): no toolchain \"${ARG_TOOLCHAIN}\" (hms, elf)")
  endif()
  set(sources "")
  set(cxx_sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    if(source MATCHES "\\.cpp$")
      if(NOT ARG_TOOLCHAIN STREQUAL "elf")
        message(FATAL_ERROR "zq_board_program(${name}): C++ (${source}) needs TOOLCHAIN elf")
      endif()
      list(APPEND cxx_sources "${source}")
    else()
      list(APPEND sources "${source}")
    endif()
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
  if(ARG_TOOLCHAIN STREQUAL "elf")
    _zq_board_program_elf()
    return()
  endif()
  set(depends ${sources} ${board_sources} ${board_headers} "${ZQ_BOARD_DIR}/zq5826.ld")
  set(compile "${ZQ_H8_GCC}" "-I${ZQ_BOARD_DIR}" -T "${ZQ_BOARD_DIR}/zq5826.ld")
  if(NOT ARG_DEBUG)
    # Relative output names: the linker writes the file name into the S0 header record.
    add_custom_command(
      OUTPUT "${out}/${name}.mot" "${out}/${name}.bin"
      COMMAND ${compile} ${ZQ_BOARD_C_FLAGS} ${board_sources} ${sources} -Wl,--oformat,srec -o "${name}.mot"
      COMMAND "${ZQ_H8_OBJCOPY}" -I srec -O binary --gap-fill 0xff "${name}.mot" "${name}.bin"
      DEPENDS ${depends}
      WORKING_DIRECTORY "${out}"
      COMMENT "Compiling the board program ${name}"
      VERBATIM)
    add_custom_target(${name} ALL DEPENDS "${out}/${name}.mot" "${out}/${name}.bin")
    return()
  endif()
  if(NOT TARGET zq5826-coff2elf)
    message(FATAL_ERROR "zq_board_program(${name} DEBUG) needs zq5826-coff2elf (tools/)")
  endif()
  set(debug_flags ${ZQ_BOARD_C_FLAGS})
  list(REMOVE_ITEM debug_flags -Os)
  add_custom_command(
    OUTPUT "${out}/${name}.coff" "${out}/${name}.elf" "${out}/${name}.mot" "${out}/${name}.bin"
    COMMAND ${compile} ${debug_flags} -O0 -gstabs ${board_sources} ${sources} -o "${name}.coff"
    COMMAND "${ZQ_H8_OBJCOPY}" -O srec "${name}.coff" "${name}.mot"
    COMMAND "${ZQ_H8_OBJCOPY}" -I srec -O binary --gap-fill 0xff "${name}.mot" "${name}.bin"
    COMMAND zq5826-coff2elf "${name}.coff" "${name}.elf"
    DEPENDS ${depends} zq5826-coff2elf
    WORKING_DIRECTORY "${out}"
    COMMENT "Compiling the board program ${name} for debugging"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}/${name}.coff" "${out}/${name}.elf" "${out}/${name}.mot" "${out}/${name}.bin")
endfunction()

# The h8300-elf half of zq_board_program (its variables in scope): the C++ sources compiled one by
# one with g++, then one link with gcc of the start-up code, the C sources and those objects.
macro(_zq_board_program_elf)
  set(_opt -Os)
  if(ARG_DEBUG)
    set(_opt -O0 -g)
  endif()
  set(_objects "")
  foreach(_source IN LISTS cxx_sources)
    get_filename_component(_base "${_source}" NAME_WE)
    set(_object "${out}/${name}_${_base}.o")
    add_custom_command(
      OUTPUT "${_object}"
      COMMAND "${ZQ_H8_ELF_GXX}" "-I${ZQ_BOARD_DIR}" ${ZQ_BOARD_ELF_FLAGS} ${ZQ_BOARD_ELF_CXX_FLAGS} ${_opt} -c
              "${_source}" -o "${_object}"
      DEPENDS "${_source}" ${board_headers}
      WORKING_DIRECTORY "${out}"
      COMMENT "Compiling ${_base}.cpp for the board program ${name}"
      VERBATIM)
    list(APPEND _objects "${_object}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}/${name}.elf" "${out}/${name}.mot" "${out}/${name}.bin"
    COMMAND "${ZQ_H8_ELF_GCC}" "-I${ZQ_BOARD_DIR}" -T "${ZQ_BOARD_DIR}/zq5826-elf.ld" ${ZQ_BOARD_ELF_FLAGS}
            ${ZQ_BOARD_ELF_C_FLAGS} ${_opt} ${board_sources} ${sources} ${_objects} -lgcc -o "${name}.elf"
    COMMAND "${ZQ_H8_ELF_OBJCOPY}" -O srec "${name}.elf" "${name}.mot"
    COMMAND "${ZQ_H8_ELF_OBJCOPY}" -I srec -O binary --gap-fill 0xff "${name}.mot" "${name}.bin"
    DEPENDS ${sources} ${_objects} ${board_sources} ${board_headers} "${ZQ_BOARD_DIR}/zq5826-elf.ld"
    WORKING_DIRECTORY "${out}"
    COMMENT "Compiling the board program ${name} with h8300-elf GCC 12"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}/${name}.elf" "${out}/${name}.mot" "${out}/${name}.bin")
endmacro()

function(zq_board_programs name)
  if(ZQ_H8_CC)
    zq_board_program(${name} ${ARGN})
  endif()
  if(ZQ_H8_ELF)
    zq_board_program(${name}_elf ${ARGN} TOOLCHAIN elf)
  endif()
endfunction()

# zq_board_test(NAME PROGRAM firmware SCENARIO file.yaml [TIMEOUT seconds]): a CTest test NAME that
# runs a scenario on the virtual board (zq5826-sim --run firmware --scenario file.yaml) and passes
# when every step holds. `firmware` is a zq_board_program target (its NAME.mot) or a file;
# relative paths are from the current source folder. The JUnit report goes to NAME.xml and the
# waveform of the run to NAME.vcd in the current binary folder (kept when the test fails, for a look
# in GTKWave), and the test's output shows the firmware's serial output and the line that says how
# the run ended. The simulator is this project's zq5826-sim target, or the program that
# ZQ5826_SIM names (found on PATH); without one no test is added.
function(zq_board_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;SCENARIO;TIMEOUT" "" ${ARGN})
  if(NOT ARG_PROGRAM OR NOT ARG_SCENARIO)
    message(FATAL_ERROR "zq_board_test(${name}): give PROGRAM firmware and SCENARIO file.yaml")
  endif()
  if(TARGET zq5826-sim)
    set(sim "$<TARGET_FILE:zq5826-sim>")
  else()
    find_program(ZQ5826_SIM zq5826-sim)
    if(NOT ZQ5826_SIM)
      message(STATUS "zq_board_test(${name}): no zq5826-sim; the test is left out")
      return()
    endif()
    set(sim "${ZQ5826_SIM}")
  endif()
  if(TARGET ${ARG_PROGRAM})
    get_target_property(program_dir ${ARG_PROGRAM} BINARY_DIR)
    set(firmware "${program_dir}/${ARG_PROGRAM}.mot")
  else()
    get_filename_component(firmware "${ARG_PROGRAM}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  get_filename_component(scenario "${ARG_SCENARIO}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_test(NAME ${name}
    COMMAND "${sim}" --run "${firmware}" --scenario "${scenario}" --junit "${CMAKE_CURRENT_BINARY_DIR}/${name}.xml"
            --vcd "${CMAKE_CURRENT_BINARY_DIR}/${name}.vcd")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS board)
endfunction()

# zq_board_tests(NAME PROGRAM name SCENARIO file.yaml [TIMEOUT seconds]): zq_board_test for each build
# that zq_board_programs(name ...) made: NAME on gcc-h8300-hms's `name`, NAME_elf on GCC 12's `name_elf`.
function(zq_board_tests name)
  cmake_parse_arguments(ARG "" "PROGRAM" "" ${ARGN})
  if(ZQ_H8_CC)
    zq_board_test(${name} PROGRAM ${ARG_PROGRAM} ${ARG_UNPARSED_ARGUMENTS})
  endif()
  if(ZQ_H8_ELF)
    zq_board_test(${name}_elf PROGRAM ${ARG_PROGRAM}_elf ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()
