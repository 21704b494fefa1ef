# kesh_link_resources_last(TARGET): links TARGET with the toolchain's own
# linker script, changed in one place: the resource section comes after the
# relocations, as the image's last section. The pack tool rewrites the
# resources of a copy of the launcher (a game's icon and version details) and
# can do so only when nothing follows them. Relocations, and with them
# DYNAMIC_BASE, stay as the default script makes them.
function(kesh_link_resources_last target)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                  OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${linker} --verbose OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" whole "${text}")
  set(script "${CMAKE_MATCH_1}")
  string(REGEX MATCH "  \\.rsrc [^}]*}\n" rsrc "${script}")
  string(REGEX MATCH "  \\.reloc [^}]*}\n" reloc "${script}")
  string(REPLACE "${rsrc}${reloc}" "${reloc}${rsrc}" swapped "${script}")
  if(failed OR NOT rsrc OR NOT reloc OR swapped STREQUAL script)
    message(FATAL_ERROR "${linker}: its default script has no .rsrc section right before .reloc")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_last.ld)
  file(WRITE ${file} "${swapped}")
  target_link_options(${target} PRIVATE "-Wl,-T,${file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
