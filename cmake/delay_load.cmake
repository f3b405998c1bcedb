# System libraries the runtime loads at their first call rather than at its start. The common
# controls library loads the display driver as it starts (it loads the arrow cursor), and with
# it the connection to the window system, which a silent installation otherwise never makes.
# Import libraries of the delayed kind are made from mingw-w64's own (scripts/delay_import_lib.sh).
if(RP_WINDOWS)
  set(RP_DELAY_LOADED comctl32 shlwapi ole32 oleaut32 winmm ws2_32 version msimg32)
  set(RP_DELAY_LIBS)
  foreach(lib ${RP_DELAY_LOADED})
    find_file(RP_IMPORT_LIB_${lib} lib${lib}.a PATHS ${CMAKE_FIND_ROOT_PATH}/lib NO_DEFAULT_PATH)
    set(out ${CMAKE_BINARY_DIR}/delay_load/lib${lib}_delay.a)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay_load
      COMMAND sh ${RP_ROOT}/scripts/delay_import_lib.sh ${CMAKE_NM} ${CMAKE_DLLTOOL} ${RP_IMPORT_LIB_${lib}}
              ${lib}.dll ${out}
      DEPENDS ${RP_ROOT}/scripts/delay_import_lib.sh ${RP_IMPORT_LIB_${lib}}
      VERBATIM)
    list(APPEND RP_DELAY_LIBS ${out})
  endforeach()
  add_custom_target(rp_delay_load_libs DEPENDS ${RP_DELAY_LIBS})
  add_dependencies(ramparton-setup rp_delay_load_libs)
  # After both of the runtime's libraries, so that every call of theirs binds to the delayed form.
  target_link_libraries(ramparton-setup PRIVATE rp_portable ${RP_DELAY_LIBS} delayimp)
endif()
