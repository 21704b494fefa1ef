# The kit that game makers download: keshpack with the launcher.exe and
# compress.dll that it builds games from (beside it, where it looks for them),
# the game maker's manual, the project's licence, the licence texts of what is
# linked into them, a sample game's files to try it on, and SHA256SUMS of
# every file.
#   win32 build:   kesh-VERSION-win32.zip (keshpack.exe)
#   release build: kesh-VERSION-linux-x86_64.tar.gz (the native keshpack),
#                  with launcher.exe and compress.dll from the win32 build in
#                  KESH_KIT_WIN32_BIN
# scripts/kit.sh builds both, makes the sample's files in KESH_KIT_SAMPLE_DIR
# and runs cpack in each.

# Debian's copyright files of what is linked in. launcher.exe, compress.dll
# and keshpack.exe link the mingw-w64 C runtime and winpthreads, and GCC's
# libgcc and libstdc++ (under its runtime library exception), statically;
# compress.dll and keshpack link zlib and libdeflate (statically on Windows,
# libdeflate as scripts/setup.sh cross-builds it from Debian's source). The
# native keshpack links the system's own libraries, none statically.
set(kesh_kit_licences
  zlib-mingw-w64=/usr/share/doc/libz-mingw-w64-dev/copyright
  libdeflate-mingw-w64=${KESH_LIBDEFLATE_WIN32_PREFIX}/share/copyright
  mingw-w64-runtime-and-winpthreads=/usr/share/doc/mingw-w64-i686-dev/copyright
  gcc-runtime-mingw-w64=/usr/share/doc/gcc-mingw-w64-i686-posix-runtime/copyright)
if(NOT KESH_WIN32)
  list(APPEND kesh_kit_licences zlib=/usr/share/doc/zlib1g/copyright libdeflate=/usr/share/doc/libdeflate-dev/copyright)
endif()
foreach(licence ${kesh_kit_licences})
  string(REPLACE "=" ";" parts ${licence})
  list(GET parts 0 name)
  list(GET parts 1 file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The kit's licence text ${file} is missing: run scripts/setup.sh")
  endif()
  install(FILES ${file} DESTINATION licences RENAME ${name}.txt)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/tools/keshpack/README.md DESTINATION . RENAME MANUAL.md)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)

# The sample of the manual's first game: the demo's program image, the demo
# core library that shows its lines in a window, and an icon to brand it
# with, made by scripts/kit.sh (the image by the native build's
# make_demo_image, the library by the win32 build).
set(KESH_KIT_SAMPLE_DIR ${CMAKE_SOURCE_DIR}/build/kit-sample CACHE PATH
    "The sample game's files that the kit carries in sample/ (made by scripts/kit.sh)")
install(FILES ${KESH_KIT_SAMPLE_DIR}/_virtual.dat ${KESH_KIT_SAMPLE_DIR}/orvelcore.dll
              ${KESH_KIT_SAMPLE_DIR}/sample.ico
        DESTINATION sample)

# keshpack is installed as a target, so that CPack strips it of its symbols;
# launcher.exe and compress.dll are copied as they were linked (the launcher's
# resources must stay its last section).
install(TARGETS keshpack RUNTIME DESTINATION .)
set(CPACK_STRIP_FILES ON)
if(KESH_WIN32)
  install(PROGRAMS $<TARGET_FILE:launcher> $<TARGET_FILE:compress> DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kesh-${PROJECT_VERSION}-win32)
else()
  set(KESH_KIT_WIN32_BIN ${CMAKE_SOURCE_DIR}/build/win32/bin CACHE PATH
      "The win32 build's bin folder, whose launcher.exe and compress.dll the native kit carries")
  install(PROGRAMS ${KESH_KIT_WIN32_BIN}/launcher.exe ${KESH_KIT_WIN32_BIN}/compress.dll
          DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME kesh-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
# Last, when every file is in place and keshpack stripped: the checksums of
# the kit's files, in sha256sum's format, so that "sha256sum -c SHA256SUMS"
# checks an unpacked kit.
install(CODE [[
  set(kit_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(GLOB_RECURSE kit_files RELATIVE "${kit_root}" "${kit_root}/*")
  list(REMOVE_ITEM kit_files SHA256SUMS)
  list(SORT kit_files)
  set(sums "")
  foreach(kit_file IN LISTS kit_files)
    file(SHA256 "${kit_root}/${kit_file}" sum)
    string(APPEND sums "${sum}  ${kit_file}
")
  endforeach()
  file(WRITE "${kit_root}/SHA256SUMS" "${sums}")
]])

# cpack installs without building the tests first: scripts/kit.sh builds the
# kit's programs alone.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME kesh)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/build/kit)
# Unpacked, the archive is one folder named after it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
