# The runtime travels inside every installer and every installation keeps a copy as its
# uninstaller, so the Windows tree builds it for size: -Os, one section per function and per datum,
# and the linker drops the sections nothing refers to. The code an installation spends its time in
# (inflating blocks, checksums, the file loop and the file class under it) stays at -O2 so that
# installing is as fast as before; docs/benchmarks.md has the figures.
if(RP_WINDOWS)
  set(RP_SIZE_OPTIONS -Os -ffunction-sections -fdata-sections)
  foreach(target rp_portable rp_win32 rp_stand_ins ramparton-setup)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE ${RP_SIZE_OPTIONS})
    endif()
  endforeach()
  target_link_options(ramparton-setup PRIVATE -Wl,--gc-sections)

  # Source properties come after the target's options on the command line, so -O2 wins here.
  set(RP_SPEED_SOURCES
      core/checksum.cpp
      core/file.cpp
      core/file_win32.cpp
      payload/archive_reader.cpp
      payload/payload_checksum.cpp
      payload/payload_decoding.cpp
      engine/file_install_win32.cpp)
  foreach(source ${RP_SPEED_SOURCES})
    if(EXISTS ${RP_ROOT}/${source})
      set_source_files_properties(${RP_ROOT}/${source} PROPERTIES COMPILE_OPTIONS -O2)
    endif()
  endforeach()
endif()
