# kesh_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target over the portable
# code, built only by the clang fuzz build (build/fuzz). Its seed corpus is
# fuzz/corpus/NAME; the test script runs each target for a bounded number of runs.
function(kesh_add_fuzzer name)
  if(NOT KESH_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
