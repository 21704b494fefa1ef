# kesh_add_test(NAME SOURCES ... [LIBS ...] [E2E])
# One GoogleTest program, run by ctest as one case. On the win32 build it runs
# under Wine (CMAKE_CROSSCOMPILING_EMULATOR); one program per case keeps the
# number of Windows process starts low.
#
# The label says where a case runs, so that it is never set by hand:
#   host  a program of the host build, run natively with the sanitizers;
#   wine  a program of the win32 build, run under Wine;
#   e2e   a program of the win32 build that starts the real launcher.exe (E2E).
# (Checks of the win32 build that run on Linux are added by hand as "native".)
function(kesh_add_test name)
  cmake_parse_arguments(T "E2E" "" "SOURCES;LIBS" ${ARGN})
  if("LABELS" IN_LIST ARGN)
    message(FATAL_ERROR "kesh_add_test(${name}): the label follows from the build and E2E; drop LABELS")
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main)
  kesh_include_root(${name} tests PRIVATE)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT KESH_WIN32)
    if(T_E2E)
      message(FATAL_ERROR "kesh_add_test(${name}): E2E programs start launcher.exe and belong to the win32 build")
    endif()
    set(label host)
  elseif(T_E2E)
    set(label e2e)
  else()
    set(label wine)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 600)
endfunction()
