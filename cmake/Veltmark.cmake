# Small helpers shared by every module's CMakeLists.txt.

# veltmark_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library (static, or shared in the test builds) whose include root is the
# repository's top folder, so headers are included as
# "lib/core/http/router.hpp".
function(veltmark_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${target} ${VELTMARK_LIBRARY_KIND} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# veltmark_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...])
# A GoogleTest binary registered with CTest under a TZ other than UTC, so
# that code which mixes local and UTC time shows its faults.
function(veltmark_test name)
    if(NOT VELTMARK_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A test's files each keep their own helpers; a unity build gains little here.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "TZ=Africa/Kampala;VELTMARK_SERVER_BIN=$<TARGET_FILE:server>;${ARG_ENV}")
endfunction()

# veltmark_app_tests_skip_leak_check()
# The app's tests (label "app") of the current folder run without the leak
# checker: they end with coroutines of answers that never came still
# suspended and with Qt's own caches alive. Every other memory fault of theirs
# is still reported.
function(veltmark_app_tests_skip_leak_check)
    get_property(_tests DIRECTORY PROPERTY TESTS)
    foreach(_test IN LISTS _tests)
        get_test_property(${_test} LABELS _labels)
        if("app" IN_LIST _labels)
            set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                "ASAN_OPTIONS=string_append::detect_leaks=0")
        endif()
    endforeach()
endfunction()
