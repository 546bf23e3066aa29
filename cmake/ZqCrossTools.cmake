# The H8/300H cross tools: binutils-h8300-hms (as, ld, objcopy, objdump) and gcc-h8300-hms.
#
# Only the parts that make H8/300H code need them: the simulator's assembled test programs, the
# examples, the C programs for the board and the loader image rebuild check. The flasher and the
# desktop program build without them, because the loader image is a committed constant. Those parts
# look at ZQ_H8_TOOLS (the binutils) and ZQ_H8_CC (the C compiler too) and are left out when they are
# off; configure says so once, here.
#
# Each tool is a cache variable (ZQ_H8_AS, ZQ_H8_LD, ZQ_H8_OBJCOPY, ZQ_H8_OBJDUMP, ZQ_H8_GCC), so a
# build can name another copy, or a missing one to leave those parts out.
include_guard(GLOBAL)

set(_zq_h8_missing "")
foreach(_tool AS:as LD:ld OBJCOPY:objcopy OBJDUMP:objdump GCC:gcc)
  string(REPLACE ":" ";" _pair "${_tool}")
  list(GET _pair 0 _var)
  list(GET _pair 1 _name)
  find_program(ZQ_H8_${_var} h8300-hms-${_name})
  if(NOT ZQ_H8_${_var} OR NOT EXISTS "${ZQ_H8_${_var}}")
    list(APPEND _zq_h8_missing "h8300-hms-${_name}")
  endif()
endforeach()

set(ZQ_H8_TOOLS ON)
set(ZQ_H8_CC ON)
foreach(_name IN LISTS _zq_h8_missing)
  if(NOT _name STREQUAL "h8300-hms-gcc")
    set(ZQ_H8_TOOLS OFF)
  endif()
  set(ZQ_H8_CC OFF)
endforeach()

if(NOT ZQ_H8_TOOLS)
  list(JOIN _zq_h8_missing ", " _list)
  message(STATUS "H8/300H cross tools not found (${_list}): the simulator's assembled test programs, "
                 "the examples, the C programs for the board and the loader image rebuild check are "
                 "left out; the flasher and the desktop program build as usual. Install "
                 "binutils-h8300-hms and gcc-h8300-hms to build them.")
elseif(NOT ZQ_H8_CC)
  message(STATUS "h8300-hms-gcc not found: the C programs for the board are left out "
                 "(install gcc-h8300-hms to build them).")
endif()

# The ELF toolchain for the H8/300H: h8300-elf binutils 2.40, GCC 12 (C and C++) and GDB 13, as
# scripts/install-h8-toolchain.sh installs them (by default into ~/.local/share/zq5826/h8300-elf,
# looked at here after PATH; ZQ_H8_ELF_ROOT names another prefix). Each tool is a cache variable
# (ZQ_H8_ELF_GCC, ZQ_H8_ELF_GXX, ZQ_H8_ELF_OBJCOPY, ZQ_H8_ELF_GDB). ZQ_H8_ELF is ON when the compilers
# and objcopy are there: the programs for the board are then also built with GCC 12, and the C++
# example joins them. ZQ_REQUIRE_H8_ELF=ON (the test script sets it) makes a missing tool an error
# instead of leaving those parts out.
option(ZQ_REQUIRE_H8_ELF "Fail configuring when the h8300-elf toolchain (and its GDB) is missing" OFF)
set(ZQ_H8_ELF_ROOT "$ENV{HOME}/.local/share/zq5826/h8300-elf" CACHE PATH "Prefix of the h8300-elf toolchain")
set(_zq_h8_elf_missing "")
foreach(_tool GCC:gcc GXX:g++ OBJCOPY:objcopy GDB:gdb)
  string(REPLACE ":" ";" _pair "${_tool}")
  list(GET _pair 0 _var)
  list(GET _pair 1 _name)
  find_program(ZQ_H8_ELF_${_var} h8300-elf-${_name} HINTS "${ZQ_H8_ELF_ROOT}/bin")
  if(NOT ZQ_H8_ELF_${_var} OR NOT EXISTS "${ZQ_H8_ELF_${_var}}")
    list(APPEND _zq_h8_elf_missing "h8300-elf-${_name}")
  endif()
endforeach()
set(ZQ_H8_ELF OFF)
if(ZQ_H8_ELF_GCC AND ZQ_H8_ELF_GXX AND ZQ_H8_ELF_OBJCOPY AND EXISTS "${ZQ_H8_ELF_GCC}" AND EXISTS "${ZQ_H8_ELF_GXX}"
   AND EXISTS "${ZQ_H8_ELF_OBJCOPY}")
  set(ZQ_H8_ELF ON)
endif()
if(_zq_h8_elf_missing)
  list(JOIN _zq_h8_elf_missing ", " _list)
  if(ZQ_REQUIRE_H8_ELF)
    message(FATAL_ERROR "The h8300-elf toolchain is incomplete (${_list} missing): run "
                        "bash scripts/install-h8-toolchain.sh, or name its prefix with -DZQ_H8_ELF_ROOT=...")
  endif()
  message(STATUS "h8300-elf toolchain not found in full (${_list} missing): the GCC 12 builds of the board "
                 "programs and the tests with GDB are left out (bash scripts/install-h8-toolchain.sh "
                 "installs it).")
endif()
