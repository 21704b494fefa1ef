# libdeflate: compresses the block stream of compressed packs (pack tool) and
# expands it (compress.dll, the pack tool's reader). One target for both
# builds, kesh_libdeflate:
#  - host: Debian's libdeflate-dev;
#  - win32: Debian's source of the same version, cross-built by
#    scripts/setup.sh into a static library under ~/.cache/kesh-launcher
#    (Debian builds it for Linux only).
# The native build knows the place too: its kit carries the licence of the
# libdeflate inside compress.dll.
set(KESH_LIBDEFLATE_WIN32_PREFIX "$ENV{HOME}/.cache/kesh-launcher/libdeflate-i686-w64-mingw32"
    CACHE PATH "Where scripts/setup.sh cross-builds libdeflate for the win32 build")
if(KESH_WIN32)
  set(kesh_libdeflate_library ${KESH_LIBDEFLATE_WIN32_PREFIX}/lib/libdeflate.a)
  set(kesh_libdeflate_include ${KESH_LIBDEFLATE_WIN32_PREFIX}/include)
  if(NOT EXISTS ${kesh_libdeflate_library} OR NOT EXISTS ${kesh_libdeflate_include}/libdeflate.h)
    message(FATAL_ERROR "No libdeflate for the win32 build in ${KESH_LIBDEFLATE_WIN32_PREFIX}: run scripts/setup.sh")
  endif()
else()
  find_library(kesh_libdeflate_library NAMES deflate)
  find_path(kesh_libdeflate_include NAMES libdeflate.h)
  if(NOT kesh_libdeflate_library OR NOT kesh_libdeflate_include)
    message(FATAL_ERROR "No libdeflate (Debian's libdeflate-dev): run scripts/setup.sh")
  endif()
endif()
add_library(kesh_libdeflate INTERFACE IMPORTED GLOBAL)
target_link_libraries(kesh_libdeflate INTERFACE ${kesh_libdeflate_library})
# A system header: its own code is not held to the project's warnings.
target_include_directories(kesh_libdeflate SYSTEM INTERFACE ${kesh_libdeflate_include})
