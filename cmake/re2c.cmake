find_program(RE2C_EXECUTABLE re2c REQUIRED)

# Generates `output` from the re2c grammar `grammar`. Grammars that take
# shared rule files with `!include` name the folder (INCLUDE) and the files
# (DEPENDS) so a change to them regenerates the scanner.
function(qv_re2c target_var grammar output)
  cmake_parse_arguments(ARG "" "INCLUDE" "DEPENDS" ${ARGN})
  get_filename_component(output_dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${output_dir})
  set(include_flags)
  if(ARG_INCLUDE)
    set(include_flags -I ${ARG_INCLUDE})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${RE2C_EXECUTABLE} -W --no-generation-date --no-version ${include_flags} -o ${output} ${grammar}
    DEPENDS ${grammar} ${ARG_DEPENDS}
    COMMENT "re2c ${grammar}"
    VERBATIM)
  set(${target_var} ${output} PARENT_SCOPE)
endfunction()
