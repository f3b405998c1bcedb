# Unit tests: tests/<module>/*_test.cpp build on both trees; *_win32_test.cpp only for Windows.
# End-to-end tests: tests/e2e/*_test.cpp (Windows only) start the real runtime under Wine.
# Test programs: every tests/tools/*.cpp becomes a small Windows program of the same name.
enable_testing()
include(GoogleTest)

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB_RECURSE RP_UNIT_TESTS CONFIGURE_DEPENDS ${RP_ROOT}/tests/*_test.cpp)
list(FILTER RP_UNIT_TESTS EXCLUDE REGEX "/tests/e2e/")
if(NOT RP_WINDOWS)
  list(FILTER RP_UNIT_TESTS EXCLUDE REGEX "_win32_test\\.cpp$")
endif()
file(GLOB RP_TEST_SUPPORT CONFIGURE_DEPENDS ${RP_ROOT}/tests/support/*.cpp)
if(NOT RP_WINDOWS)
  list(FILTER RP_TEST_SUPPORT EXCLUDE REGEX "_win32\\.cpp$")
endif()

add_library(rp_test_support STATIC ${RP_TEST_SUPPORT})
target_link_libraries(rp_test_support PUBLIC rp_builder gtest)
if(RP_WINDOWS)
  target_link_libraries(rp_test_support PUBLIC rp_win32)
endif()
target_compile_definitions(rp_test_support PUBLIC
  RP_SOURCE_DIR="${RP_ROOT}" RP_BINARY_DIR="${CMAKE_BINARY_DIR}")

add_executable(rp_unit_tests ${RP_UNIT_TESTS})
target_link_libraries(rp_unit_tests PRIVATE rp_test_support gtest_main)
# Under Wine the exception dialog's report box fails inside the system's text layout when the font
# it shows the report in is removed while it is open: the crash tests never run beside the tests
# that add and remove fonts (the lock "system_fonts", below for the end-to-end tests).
set(RP_CRASH_DIALOG_TESTS "CrashProbe.*")
gtest_discover_tests(rp_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     TEST_FILTER "-${RP_CRASH_DIALOG_TESTS}" PROPERTIES TIMEOUT 120 LABELS unit)
if(RP_WINDOWS)
  gtest_discover_tests(rp_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_FILTER "${RP_CRASH_DIALOG_TESTS}"
                       PROPERTIES TIMEOUT 120 LABELS unit RESOURCE_LOCK system_fonts)
endif()

if(RP_WINDOWS)
  file(GLOB RP_TOOLS CONFIGURE_DEPENDS ${RP_ROOT}/tests/tools/*.cpp)
  foreach(tool ${RP_TOOLS})
    get_filename_component(name ${tool} NAME_WE)
    add_executable(${name} ${tool})
    target_link_libraries(${name} PRIVATE ${RP_SYSTEM_LIBS} crypt32)  # rp_trust_root: the certificate store
    target_link_options(${name} PRIVATE -municode)
    list(APPEND RP_TOOL_TARGETS ${name})
  endforeach()

  # A test build of the runtime's crash handling (faults on request) for tests/crash.
  add_executable(crash_probe WIN32 ${RP_ROOT}/tests/crash/crash_probe_win32.cpp ${RP_ROOT}/resources/exception_dialog.rc)
  target_link_libraries(crash_probe PRIVATE rp_win32)
  target_link_options(crash_probe PRIVATE -municode)
  add_dependencies(rp_unit_tests crash_probe)
  # tests/core/lazy_imports_win32_test.cpp binds every function of the runtime's lazy import slots.
  add_dependencies(rp_unit_tests ramparton-setup)

  # The resolver tests against dnsmasq: the fixture starts it on 127.0.0.1 at a port of this build
  # tree (so trees tested side by side do not meet) and stops it at the end.
  find_program(RP_DNSMASQ dnsmasq PATHS /usr/sbin /sbin)
  if(RP_DNSMASQ)
    string(MD5 rp_tree_hash ${CMAKE_BINARY_DIR})
    string(SUBSTRING ${rp_tree_hash} 0 4 rp_tree_hash)
    math(EXPR RP_DNSMASQ_PORT "0x${rp_tree_hash} % 20000 + 30000")
    set(rp_dnsmasq_dir ${CMAKE_BINARY_DIR}/dnsmasq)
    add_test(NAME dnsmasq_start COMMAND bash ${RP_ROOT}/tests/net/dnsmasq.sh start ${rp_dnsmasq_dir} ${RP_DNSMASQ_PORT})
    add_test(NAME dnsmasq_stop COMMAND bash ${RP_ROOT}/tests/net/dnsmasq.sh stop ${rp_dnsmasq_dir})
    add_test(NAME ResolverAgainstDnsmasq COMMAND rp_unit_tests --gtest_filter=ResolverAgainstDnsmasq.*)
    set_tests_properties(dnsmasq_start PROPERTIES FIXTURES_SETUP dnsmasq)
    set_tests_properties(dnsmasq_stop PROPERTIES FIXTURES_CLEANUP dnsmasq)
    set_tests_properties(ResolverAgainstDnsmasq PROPERTIES FIXTURES_REQUIRED dnsmasq LABELS unit
                         ENVIRONMENT RP_DNSMASQ_PORT=${RP_DNSMASQ_PORT})
  endif()

  # The HTTP client over TLS: the fixture makes throw-away certificates, starts the loopback server
  # of tests/net/tls_server.py, makes its test root trusted in the prefix and takes it out after.
  find_program(RP_PYTHON3 python3)
  find_program(RP_OPENSSL openssl)
  if(RP_PYTHON3 AND RP_OPENSSL)
    set(rp_tls_dir ${CMAKE_BINARY_DIR}/tls_server)
    add_test(NAME tls_server_start COMMAND bash ${RP_ROOT}/tests/net/tls_server.sh start ${rp_tls_dir})
    add_test(NAME tls_server_stop COMMAND bash ${RP_ROOT}/tests/net/tls_server.sh stop ${rp_tls_dir})
    add_test(NAME tls_trust_add COMMAND rp_trust_root add ${rp_tls_dir}/ca.der)
    add_test(NAME tls_trust_remove COMMAND rp_trust_root remove ${rp_tls_dir}/ca.der)
    add_test(NAME HttpsClientAgainstServer
             COMMAND rp_unit_tests --gtest_filter=HttpsClientAgainstServer.*:CrashSubmissionOverTls.*)
    set_tests_properties(tls_server_start PROPERTIES FIXTURES_SETUP tls_server)
    set_tests_properties(tls_server_stop PROPERTIES FIXTURES_CLEANUP tls_server)
    set_tests_properties(tls_trust_add PROPERTIES FIXTURES_SETUP tls_trust FIXTURES_REQUIRED tls_server)
    set_tests_properties(tls_trust_remove PROPERTIES FIXTURES_CLEANUP tls_trust FIXTURES_REQUIRED tls_server)
    set_tests_properties(HttpsClientAgainstServer PROPERTIES FIXTURES_REQUIRED "tls_server;tls_trust" LABELS unit
                         ENVIRONMENT RP_TLS_DIR=${rp_tls_dir})
  endif()

  file(GLOB RP_E2E_TESTS CONFIGURE_DEPENDS ${RP_ROOT}/tests/e2e/*_test.cpp)
  if(RP_E2E_TESTS)
    add_executable(rp_e2e_tests ${RP_E2E_TESTS})
    target_link_libraries(rp_e2e_tests PRIVATE rp_test_support gtest_main)
    add_dependencies(rp_e2e_tests ramparton-setup ${RP_TOOL_TARGETS})
    # The tests that install and remove fonts (see "system_fonts" above).
    set(RP_FONT_TESTS "SystemIntegrationE2e.*Font*:Lifecycle.InstallReinstallUpgrade*:UninstallProgress.*:UiWindows.UninstallProgressFollowsTheUndoSequence")
    gtest_discover_tests(rp_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         TEST_FILTER "-${RP_FONT_TESTS}" PROPERTIES TIMEOUT 300 LABELS e2e)
    gtest_discover_tests(rp_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         TEST_FILTER "${RP_FONT_TESTS}" PROPERTIES TIMEOUT 300 LABELS e2e RESOURCE_LOCK system_fonts)
  endif()

  # Signed installers: osslsigncode and openssl on the build machine, the builder and runtime here.
  add_test(NAME SignedInstaller.SignsVerifiesInstallsAndUninstalls
           COMMAND bash ${RP_ROOT}/tests/e2e/signed_installer_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(SignedInstaller.SignsVerifiesInstallsAndUninstalls PROPERTIES TIMEOUT 300 LABELS e2e)

  # The example projects below examples/: built, installed, checked and uninstalled. They change
  # machine-wide state that other tests read exactly (the system PATH, file types, the all-users
  # Start menu), so the test runs alone.
  add_test(NAME Examples.BuildInstallAndUninstall
           COMMAND bash ${RP_ROOT}/tests/e2e/examples_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Examples.BuildInstallAndUninstall PROPERTIES TIMEOUT 300 LABELS e2e RUN_SERIAL TRUE)

  # The Windows builder and the Linux one (the host tree beside this one) make the same installers.
  add_test(NAME Builder.WindowsAndLinuxBuildersMakeTheSameInstaller
           COMMAND bash ${RP_ROOT}/tests/builder/same_output_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/../host)
  set_tests_properties(Builder.WindowsAndLinuxBuildersMakeTheSameInstaller PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                       LABELS e2e)
endif()

# The release archive (scripts/release.sh) from the two build trees, made twice and compared; run in
# the host tree, skipped while the Windows tree is not built.
if(NOT RP_WINDOWS)
  add_test(NAME Release.ArchiveIsReproducible
           COMMAND bash ${RP_ROOT}/tests/scripts/release_test.sh ${CMAKE_BINARY_DIR}/../windows ${CMAKE_BINARY_DIR})
  set_tests_properties(Release.ArchiveIsReproducible PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS unit)
endif()

# Test components (Windows only), built beside the test programs:
#   tests/tools/components/<name>.cpp  -> <name>.dll (exports without decoration)
#   tests/tools/components/*.idl       -> <name>.tlb (widl)
#   tests/tools/components/*.wxs       -> <name>.msi (wixl, when it is installed)
if(RP_WINDOWS)
  file(GLOB RP_TEST_COMPONENTS CONFIGURE_DEPENDS ${RP_ROOT}/tests/tools/components/*.cpp)
  foreach(source ${RP_TEST_COMPONENTS})
    get_filename_component(name ${source} NAME_WE)
    add_library(${name} SHARED ${source})
    set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    target_link_options(${name} PRIVATE -Wl,--kill-at)
    target_link_libraries(${name} PRIVATE advapi32 kernel32)
    list(APPEND RP_COMPONENT_TARGETS ${name})
  endforeach()
  find_program(RP_WIDL NAMES i686-w64-mingw32-widl widl)
  find_program(RP_WIXL NAMES wixl)
  set(RP_COMPONENT_FILES)
  file(GLOB RP_TEST_IDL CONFIGURE_DEPENDS ${RP_ROOT}/tests/tools/components/*.idl)
  foreach(source ${RP_TEST_IDL})
    get_filename_component(name ${source} NAME_WE)
    if(RP_WIDL)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.tlb
                         COMMAND ${RP_WIDL} --win32 -t -o ${CMAKE_BINARY_DIR}/${name}.tlb ${source}
                         DEPENDS ${source} VERBATIM)
      list(APPEND RP_COMPONENT_FILES ${CMAKE_BINARY_DIR}/${name}.tlb)
    endif()
  endforeach()
  file(GLOB RP_TEST_WXS CONFIGURE_DEPENDS ${RP_ROOT}/tests/tools/components/*.wxs)
  foreach(source ${RP_TEST_WXS})
    get_filename_component(name ${source} NAME_WE)
    if(RP_WIXL)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.msi
                         COMMAND ${RP_WIXL} -o ${CMAKE_BINARY_DIR}/${name}.msi ${source}
                         WORKING_DIRECTORY ${RP_ROOT}/tests/tools/components
                         DEPENDS ${source} ${RP_ROOT}/tests/tools/components/${name}.txt VERBATIM)
      list(APPEND RP_COMPONENT_FILES ${CMAKE_BINARY_DIR}/${name}.msi)
    endif()
  endforeach()
  add_custom_target(rp_test_component_files ALL DEPENDS ${RP_COMPONENT_FILES})
  if(TARGET rp_e2e_tests)
    add_dependencies(rp_e2e_tests ${RP_COMPONENT_TARGETS} rp_test_component_files)
  endif()
endif()

# The include rule of docs/architecture.md: no #include crosses the layers upward (host tree only;
# the check reads the sources, so one tree is enough).
if(NOT RP_WINDOWS)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME layer_includes COMMAND ${Python3_EXECUTABLE} ${RP_ROOT}/scripts/check_layers.py ${RP_ROOT})
  # The check itself on small trees of its own (an upward include must fail it).
  add_test(NAME layer_includes_self_test COMMAND ${Python3_EXECUTABLE} ${RP_ROOT}/scripts/check_layers.py --self-test)
  set_tests_properties(layer_includes layer_includes_self_test PROPERTIES LABELS unit)
endif()
