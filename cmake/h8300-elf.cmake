# CMake toolchain file for firmware of the ZQ5826 board built with h8300-elf GCC 12 (C, C++ and
# assembly), as scripts/install-h8-toolchain.sh installs it:
#
#   cmake -S my-firmware -B build -DCMAKE_TOOLCHAIN_FILE=<this clone>/cmake/h8300-elf.cmake
#
# The tools come from ZQ_H8_ELF_ROOT (a cache variable or the environment; default
# ~/.local/share/zq5826/h8300-elf), else from PATH. Every program is built for the H8/300H in
# advanced mode (-mh), freestanding, C++ without exceptions, RTTI or thread-safe statics, and linked
# with -nostdlib for the board's memory map (board/zq5826-elf.ld) into NAME.elf, the file that
# zq5826-flash and zq5826-sim --run take as they are and GDB reads. ZQ5826_BOARD_DIR names the
# board support of this clone (crt0.s, interrupts.c, sci1.c, timer.c, sci1_rx.c and their
# headers); a program lists crt0.s and interrupts.c among its sources and links libgcc:
#
#   project(my_firmware C CXX ASM)
#   add_executable(app main.cpp ${ZQ5826_BOARD_DIR}/crt0.s ${ZQ5826_BOARD_DIR}/interrupts.c
#                  ${ZQ5826_BOARD_DIR}/sci1.c)
#   target_include_directories(app PRIVATE ${ZQ5826_BOARD_DIR})
#   target_link_libraries(app PRIVATE gcc)
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR h8300)

get_filename_component(ZQ5826_BOARD_DIR "${CMAKE_CURRENT_LIST_DIR}/../board" ABSOLUTE)
if(NOT ZQ_H8_ELF_ROOT)
  if(DEFINED ENV{ZQ_H8_ELF_ROOT})
    set(ZQ_H8_ELF_ROOT "$ENV{ZQ_H8_ELF_ROOT}")
  else()
    set(ZQ_H8_ELF_ROOT "$ENV{HOME}/.local/share/zq5826/h8300-elf")
  endif()
endif()
# try_compile projects see these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZQ_H8_ELF_ROOT ZQ5826_BOARD_DIR)

find_program(CMAKE_C_COMPILER h8300-elf-gcc HINTS "${ZQ_H8_ELF_ROOT}/bin" REQUIRED)
find_program(CMAKE_CXX_COMPILER h8300-elf-g++ HINTS "${ZQ_H8_ELF_ROOT}/bin" REQUIRED)
set(CMAKE_ASM_COMPILER "${CMAKE_C_COMPILER}")
find_program(CMAKE_OBJCOPY h8300-elf-objcopy HINTS "${ZQ_H8_ELF_ROOT}/bin")

# The compiler cannot link a program without the board's start-up code: its checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_C_FLAGS_INIT "-mh -ffreestanding")
set(CMAKE_CXX_FLAGS_INIT "-mh -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-mh")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mh -nostdlib -T ${ZQ5826_BOARD_DIR}/zq5826-elf.ld")
# (per language: the platform file Generic sets the plain suffix after this file)
foreach(_lang C CXX ASM)
  set(CMAKE_EXECUTABLE_SUFFIX_${_lang} .elf)
endforeach()

# Nothing of the build machine is searched for the target's libraries and headers.
set(CMAKE_FIND_ROOT_PATH "${ZQ_H8_ELF_ROOT}/h8300-elf")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
