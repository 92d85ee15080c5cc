# Helpers shared by every folder's CMakeLists.txt.

# kp_program_path(<var> <path>): a path as the built programs see it. Windows programs that
# run under Wine on this machine reach the host's files through drive Z:.
function(kp_program_path var path)
  if(WIN32 AND CMAKE_HOST_UNIX)
    set(path "Z:${path}")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# kp_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [GUI] [WRAPPER <script>] [TIMEOUT <s>])
# One GoogleTest program registered test by test with CTest. GUI tests get the offscreen
# Qt platform so they run without a display. The label "threads" marks the suites that the
# TSan preset runs. A WRAPPER script runs the whole program as one test, for suites that share
# a server the script starts and stops around them.
function(kp_add_test name)
  cmake_parse_arguments(ARG "GUI" "WRAPPER;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kp_testsupport GTest::gtest GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE KP_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Helpers shared by the suites of several folders (support/...).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_GUI)
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    list(APPEND ARG_LABELS gui)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # The ThreadSanitizer build compiles only the programs it runs: see kp_thread_tests.
  if("threads" IN_LIST ARG_LABELS)
    if(NOT TARGET kp_thread_tests)
      add_custom_target(kp_thread_tests)
    endif()
    add_dependencies(kp_thread_tests ${name})
  endif()
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set_property(TEST ${name} PROPERTY TIMEOUT ${ARG_TIMEOUT})
    set_property(TEST ${name} PROPERTY LABELS ${ARG_LABELS})
    if(ARG_GUI)
      set_property(TEST ${name} PROPERTY ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  endif()
endfunction()
