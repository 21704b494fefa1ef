# The binaries a game ships with (launcher.exe, compress.dll) travel with every
# game, so they are built for size; the tests and the pack tool keep the
# build's usual flags and their symbols.

# Code that ends up in a shipped binary: compiled for size. The tests link the
# subsystem libraries built so, and so test the code that ships with the
# optimisation it ships with; launcher.exe differs from them only as
# kesh_stub_code says.
function(kesh_shipped_code target)
  if(KESH_WIN32)
    target_compile_options(${target} PRIVATE -Os)
  endif()
endfunction()

# Code of launcher.exe alone: besides being built for size, it is compiled
# without C++ exceptions and without unwind tables. Unwind tables would cost
# the stub its size several times over: the linker keeps each object's table
# whole, and with it every function the table names, used or not; and a throw
# needs the runtime's unwinder and exception classes. What the C++ runtime
# would throw (a failed allocation, a length beyond its limits) the launcher
# raises as a structured exception of its own instead (see
# launcher/runtime_failure_win32.cpp). Its function-local statics are made
# on its main thread (the other threads it starts, the hashing thread of
# pack/pack_check_win32.h and the decoding threads of
# pack/block_expansion_win32.h, run only the checksum, which keeps its state
# in atomics, and compress.dll's decompress_into), so they need no locks,
# whose runtime code could throw; nothing in
# it asks for a type at run time, so it carries no type information.
function(kesh_stub_code target)
  kesh_shipped_code(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables
                         -fno-threadsafe-statics -fno-rtti)
endfunction()

# What launcher.exe is made of. Every game carries it, so it is built for size
# and without what it would only carry for the tools and the tests: C++
# exceptions, unwind tables, type information (kesh_stub_code says why). It
# takes the subsystem libraries whole (common, pack, directx, image,
# launcher), each built a second time as kesh_NAME_stub; the linker keeps
# only what launcher.exe calls. Code that throws cannot be built so: it lives
# in a tool library of its own (pack/tool/: the pack writers and the stream
# reader and writer, which only the pack tool and the tests use), and no
# subsystem library may need it. The ordinary kesh_NAME libraries keep C++
# exceptions for the pack tool and the unit tests that share them;
# launcher.exe itself is run whole by the end-to-end tests.
#
# kesh_add_stub_library(NAME SOURCES USES): kesh_NAME_stub from the sources of
# kesh_NAME, linked with the _stub libraries of the subsystems it uses and
# with the other libraries as they are.
function(kesh_add_stub_library name sources uses)
  add_library(kesh_${name}_stub STATIC ${sources})
  kesh_stub_code(kesh_${name}_stub)
  kesh_include_root(kesh_${name}_stub ${name} PUBLIC)
  set(stub_uses)
  foreach(library ${uses})
    # kesh_common is headers alone: it is the same for both.
    if(library MATCHES "^kesh_" AND NOT library STREQUAL "kesh_common")
      list(APPEND stub_uses ${library}_stub)
    else()
      list(APPEND stub_uses ${library})
    endif()
  endforeach()
  target_link_libraries(kesh_${name}_stub PUBLIC ${stub_uses})
endfunction()

# The C++ runtime of the compiler's Windows-threads flavour: the build's own
# (POSIX threads, which GoogleTest needs) brings a pthread emulation into every
# binary that can throw. The shipped binaries start no threads through the C++
# runtime (launcher.exe's hashing and decoding threads are the system's
# CreateThread).
if(KESH_WIN32 AND NOT DEFINED KESH_WIN32_THREADS_RUNTIME)
  string(REGEX REPLACE "-posix$" "-win32" kesh_win32_threads_cxx "${CMAKE_CXX_COMPILER}")
  set(kesh_runtime_dir "")
  if(NOT kesh_win32_threads_cxx STREQUAL CMAKE_CXX_COMPILER AND EXISTS "${kesh_win32_threads_cxx}")
    execute_process(COMMAND "${kesh_win32_threads_cxx}" -print-file-name=libstdc++.a
                    OUTPUT_VARIABLE kesh_runtime_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${kesh_runtime_archive}" AND EXISTS "${kesh_runtime_archive}")
      get_filename_component(kesh_runtime_dir "${kesh_runtime_archive}" DIRECTORY)
    endif()
  endif()
  if(NOT kesh_runtime_dir)
    message(WARNING "No Windows-threads C++ runtime beside ${CMAKE_CXX_COMPILER}: the shipped binaries carry a pthread emulation")
  endif()
  set(KESH_WIN32_THREADS_RUNTIME "${kesh_runtime_dir}" CACHE PATH
      "Folder of the Windows-threads libstdc++/libgcc the shipped binaries link")
endif()

# A shipped binary: compiled for size, linked against the Windows-threads
# runtime, without symbols. Executables keep their relocations, so that the
# loader may place them anywhere, as DYNAMIC_BASE says; NX_COMPAT as well.
# The map file shows what each part of the runtime costs.
function(kesh_shipped_binary target)
  if(NOT KESH_WIN32)
    return()
  endif()
  kesh_shipped_code(${target})
  if(KESH_WIN32_THREADS_RUNTIME)
    target_link_options(${target} PRIVATE "-L${KESH_WIN32_THREADS_RUNTIME}")
  endif()
  target_link_options(${target} PRIVATE -s -Wl,--gc-sections -Wl,--dynamicbase -Wl,--nxcompat
                      -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
endfunction()

# Held by the shipped_binaries_size_test, in bytes: 128 KiB for launcher.exe,
# 128 KiB for compress.dll. Plain variables, not cache entries, so that a
# build folder picks up a change.
set(KESH_LAUNCHER_SIZE_LIMIT 131072)
set(KESH_COMPRESS_SIZE_LIMIT 131072)
