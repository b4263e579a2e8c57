# Generates a scanner from a re2c grammar at build time.
find_program(RE2C_EXECUTABLE re2c REQUIRED)

function(qv_re2c target_var grammar output)
  get_filename_component(output_dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${output_dir})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${RE2C_EXECUTABLE} -W --no-generation-date --no-version -o ${output} ${grammar}
    DEPENDS ${grammar}
    COMMENT "re2c ${grammar}"
    VERBATIM)
  set(${target_var} ${output} PARENT_SCOPE)
endfunction()
