# zq_h8_program(OUT_VAR SOURCE): assembles one H8/300H program with the GNU tools (h8300-hms) and
# links it with h8_program.ld (code and data from 0xFFF000 in on-chip RAM, section .vect at
# 0x000000). The program can include the reporting macros of tests/programs/check.inc. Produces, in <binary dir>/h8/: NAME.mot (S-records) and NAME.lst (objdump -d listing,
# so tests can check that the bytes decode to what they assume). OUT_VAR receives both paths.
# The tools come from cmake/ZqCrossTools.cmake; callers check ZQ_H8_TOOLS first.
include("${PROJECT_SOURCE_DIR}/cmake/ZqCrossTools.cmake")
function(zq_h8_program out_var source)
  set(linker_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/h8_program.ld")
  set(include_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/programs")
  get_filename_component(name "${source}" NAME_WE)
  get_filename_component(src "${source}" ABSOLUTE)
  get_filename_component(srcdir "${src}" DIRECTORY)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/h8")
  add_custom_command(
    OUTPUT "${dir}/${name}.mot" "${dir}/${name}.lst"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${ZQ_H8_AS}" "-I${srcdir}" "-I${include_dir}" "${src}" -o "${dir}/${name}.o"
    COMMAND "${ZQ_H8_LD}" -T "${linker_script}" -o "${dir}/${name}.out" "${dir}/${name}.o"
    COMMAND "${ZQ_H8_OBJCOPY}" -O srec "${dir}/${name}.out" "${dir}/${name}.mot"
    COMMAND sh -c "\"${ZQ_H8_OBJDUMP}\" -d \"${dir}/${name}.out\" > \"${dir}/${name}.lst\""
    DEPENDS "${src}" "${linker_script}" "${include_dir}/check.inc" ${ARGN}
    COMMENT "Assembling H8/300H program ${name}"
    VERBATIM)
  set(${out_var} "${dir}/${name}.mot" "${dir}/${name}.lst" PARENT_SCOPE)
endfunction()

# zq_h8_programs(TARGET DIR [DEPENDS...]): assembles every DIR/*.s with zq_h8_program (each also
# depending on the given files) and adds the custom target TARGET that builds them all.
function(zq_h8_programs target dir)
  set(outputs)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.s")
  foreach(source IN LISTS sources)
    zq_h8_program(program "${source}" ${ARGN})
    list(APPEND outputs ${program})
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
