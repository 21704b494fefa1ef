# kesh_include_root(TARGET FOLDER SCOPE)
# Lets TARGET (PRIVATE) or TARGET and everything that links it (PUBLIC,
# INTERFACE) write #include "FOLDER/...". Each top-level folder gets an include
# root of its own in the build tree that holds a single link to it, so a file
# sees only the folders of its own library and of the libraries that library
# links: an include against the layering fails to build instead of compiling
# quietly into a cycle.
function(kesh_include_root target folder scope)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# kesh_add_subsystem(NAME [PORTABLE files...] [WIN32 files...] [USES libs...])
# The library kesh_NAME of the folder NAME: its portable files in both builds,
# its Win32 files in the win32 build, and what it builds on (the subsystem
# libraries below it, system and third-party libraries). In the win32 build
# also kesh_NAME_stub, the same library as launcher.exe's code
# (kesh_add_stub_library in cmake/kesh_shipped.cmake).
function(kesh_add_subsystem name)
  cmake_parse_arguments(S "" "" "PORTABLE;WIN32;USES" ${ARGN})
  set(sources ${S_PORTABLE})
  if(KESH_WIN32)
    list(APPEND sources ${S_WIN32})
  endif()
  add_library(kesh_${name} STATIC ${sources})
  kesh_shipped_code(kesh_${name})
  kesh_include_root(kesh_${name} ${name} PUBLIC)
  target_link_libraries(kesh_${name} PUBLIC ${S_USES})
  if(KESH_WIN32)
    kesh_add_stub_library(${name} "${sources}" "${S_USES}")
  endif()
endfunction()
