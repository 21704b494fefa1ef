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

# kesh_add_subsystem(NAME [PORTABLE files...] [TOOL files...] [WIN32 files...]
#                    [USES libs...])
# The library kesh_NAME of the folder NAME: its portable files in both builds,
# its Win32 files in the win32 build, and the subsystem libraries it builds on.
# TOOL files are portable files that only the pack tool and the tests use;
# the rest also go into launcher.exe's own build of the subsystems (see
# kesh_stub_library in cmake/kesh_shipped.cmake).
function(kesh_add_subsystem name)
  cmake_parse_arguments(S "" "" "PORTABLE;TOOL;WIN32;USES" ${ARGN})
  set(sources ${S_PORTABLE} ${S_TOOL})
  set(stub_sources ${S_PORTABLE})
  if(KESH_WIN32)
    list(APPEND sources ${S_WIN32})
    list(APPEND stub_sources ${S_WIN32})
  endif()
  add_library(kesh_${name} STATIC ${sources})
  kesh_shipped_code(kesh_${name})
  kesh_include_root(kesh_${name} ${name} PUBLIC)
  target_link_libraries(kesh_${name} PUBLIC ${S_USES})
  list(TRANSFORM stub_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY KESH_STUB_SOURCES ${stub_sources})
  set_property(GLOBAL APPEND PROPERTY KESH_STUB_FOLDERS ${name})
endfunction()
