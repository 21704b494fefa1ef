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
# on its main thread (the one other thread it starts, the hashing thread of
# pack/pack_check_win32.h, runs only the checksum, which keeps its state in
# atomics), so they need no locks, whose runtime code could throw; nothing in
# it asks for a type at run time, so it carries no type information.
function(kesh_stub_code target)
  kesh_shipped_code(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables
                         -fno-threadsafe-statics -fno-rtti)
endfunction()

# kesh_stub_library(TARGET): launcher.exe's own build of the subsystems, from
# the same sources as the kesh_* libraries (all but their TOOL files), as
# kesh_stub_code. The libraries themselves keep C++ exceptions, which the
# pack tool and the tests that share them rely on; launcher.exe is run whole
# by the end-to-end tests.
function(kesh_stub_library target)
  get_property(sources GLOBAL PROPERTY KESH_STUB_SOURCES)
  get_property(folders GLOBAL PROPERTY KESH_STUB_FOLDERS)
  add_library(${target} STATIC ${sources})
  foreach(folder common ${folders})
    kesh_include_root(${target} ${folder} PUBLIC)
  endforeach()
  kesh_stub_code(${target})
endfunction()

# The C++ runtime of the compiler's Windows-threads flavour: the build's own
# (POSIX threads, which GoogleTest needs) brings a pthread emulation into every
# binary that can throw. The shipped binaries start no threads through the C++
# runtime (launcher.exe's hashing thread is the system's CreateThread).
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
# 96 KiB for compress.dll. Plain variables, not cache entries, so that a
# build folder picks up a change.
set(KESH_LAUNCHER_SIZE_LIMIT 131072)
set(KESH_COMPRESS_SIZE_LIMIT 98304)
