# The runtime travels inside every installer and every installation keeps a copy as its
# uninstaller, so the Windows tree builds it small: -Os, one section per function and per datum,
# and the linker drops the sections nothing refers to. The code an installation runs for every
# file and every block stays at -O2: archive reading, inflating and checksums, the file class,
# text and path conversions (UTF-16 strings are instantiated in our own objects), the records and
# engine/ (the file loop and its decisions). Built for size, that code costs about a quarter of
# the time on a set of many small files; docs/benchmarks.md has the figures.
if(RP_WINDOWS)
  set(RP_SIZE_OPTIONS -Os -ffunction-sections -fdata-sections)
  foreach(target rp_portable rp_win32 rp_stand_ins ramparton-setup)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE ${RP_SIZE_OPTIONS})
    endif()
  endforeach()
  target_link_options(ramparton-setup PRIVATE -Wl,--gc-sections)

  # Source properties come after the target's options on the command line, so -O2 wins here.
  file(GLOB RP_SPEED_SOURCES CONFIGURE_DEPENDS
       ${RP_ROOT}/payload/*.cpp ${RP_ROOT}/records/*.cpp ${RP_ROOT}/engine/*.cpp)
  list(APPEND RP_SPEED_SOURCES
       ${RP_ROOT}/core/checksum.cpp ${RP_ROOT}/core/file.cpp ${RP_ROOT}/core/file_win32.cpp
       ${RP_ROOT}/core/text.cpp ${RP_ROOT}/core/text_win32.cpp ${RP_ROOT}/core/path.cpp
       ${RP_ROOT}/config/path_variables.cpp)
  set_source_files_properties(${RP_SPEED_SOURCES} PROPERTIES COMPILE_OPTIONS -O2)
endif()
