# A test that builds one source on demand and passes when the build ends as
# expected: with `FAILS_WITH regex` when the compiler's output matches it,
# otherwise when the source builds. The probes share the build tree, so they
# take turns.
function(qv_build_probe name source)
  cmake_parse_arguments(P "" "FAILS_WITH" "LINK;INCLUDE" ${ARGN})
  set(lib probe_${name})
  add_library(${lib} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${lib} PRIVATE ${P_LINK})
  if(P_INCLUDE)
    target_include_directories(${lib} PRIVATE ${P_INCLUDE})
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${lib})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK qv_build_tree)
  if(P_FAILS_WITH)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${P_FAILS_WITH}")
  endif()
endfunction()
