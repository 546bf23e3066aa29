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
