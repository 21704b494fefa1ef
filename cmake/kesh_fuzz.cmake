# kesh_add_fuzzer(NAME SOURCES ...): a libFuzzer target over the portable
# code, built only by the clang fuzz build (build/fuzz). Its seed corpus is
# fuzz/corpus/NAME; the test script runs each target for a bounded number of runs.
function(kesh_add_fuzzer name)
  if(NOT KESH_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kesh_portable)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
