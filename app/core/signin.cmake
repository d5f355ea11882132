# Sign-in through the browser, business choice and location PIN, the update
# check and hand-over to the updater, and the push permission bridge: the
# library `veltmark_app_signin` and its tests. Included from app/CMakeLists.txt
# after `veltmark_app_core` and the app's test support.

set(_signin "${CMAKE_CURRENT_LIST_DIR}/..")

add_library(veltmark_app_signin ${VELTMARK_LIBRARY_KIND}
    ${_signin}/core/auth/ui/services/browser_auth_service.cpp
    ${_signin}/core/auth/ui/services/browser_auth_service.hpp
    ${_signin}/core/auth/ui/services/loopback_listener.cpp
    ${_signin}/core/auth/ui/services/loopback_listener.hpp
    ${_signin}/core/auth/ui/services/pending_result.hpp
    ${_signin}/core/auth/ui/widgets/auth_widgets.cpp
    ${_signin}/core/auth/ui/widgets/location_pin_dialog.cpp
    ${_signin}/core/auth/ui/widgets/overlay_dialog.cpp
    ${_signin}/core/auth/ui/pages/auth_page.cpp
    ${_signin}/core/auth/ui/pages/business_selection_page.cpp
    ${_signin}/core/auth/ui/pages/login_page.cpp
    ${_signin}/core/update/installer_download.cpp
    ${_signin}/core/update/update_dialog.cpp
    ${_signin}/core/update/update_service.cpp
    ${_signin}/notifications/ui/services/native_method_channel.cpp
    ${_signin}/notifications/ui/services/native_push_permission.cpp
)
target_compile_definitions(veltmark_app_signin PRIVATE VELTMARK_APP_VERSION="${PROJECT_VERSION}")
# The theme, the toasts and the spinner come from the shell's library.
target_link_libraries(veltmark_app_signin PUBLIC veltmark_app_core veltmark_app_shell Qt6::Widgets PRIVATE veltmark_update_verify)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    # The real server with the Google stand-in and a stub browser.
    add_library(veltmark_app_signin_testing ${VELTMARK_LIBRARY_KIND}
        ${_signin}/core/auth/ui/services/testing/signin_fixture.cpp
        ${_signin}/core/auth/ui/services/testing/signin_fixture.hpp)
    target_link_libraries(veltmark_app_signin_testing PUBLIC veltmark_app_signin veltmark_app_testsupport)
    target_compile_definitions(veltmark_app_signin_testing PRIVATE VELTMARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

    # veltmark_signin_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s])
    function(veltmark_signin_test name)
        cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
        if(NOT ARG_TIMEOUT)
            set(ARG_TIMEOUT 300)
        endif()
        veltmark_app_test(${name} SOURCES ${ARG_SOURCES} TIMEOUT ${ARG_TIMEOUT})
        target_link_libraries(${name} PRIVATE veltmark_app_signin_testing ${ARG_LIBS})
        if(TARGET server)
            add_dependencies(${name} server)
        endif()
    endfunction()

    veltmark_signin_test(app_browser_auth_service_test
        SOURCES ${_signin}/core/auth/ui/services/browser_auth_service_test.cpp)
    veltmark_signin_test(app_auth_page_test
        SOURCES ${_signin}/core/auth/ui/pages/auth_page_test.cpp)
    veltmark_signin_test(app_sign_in_to_shell_test
        SOURCES ${_signin}/core/auth/ui/pages/sign_in_to_shell_test.cpp)
    veltmark_signin_test(app_location_pin_dialog_test
        SOURCES ${_signin}/core/auth/ui/widgets/location_pin_dialog_test.cpp)
    veltmark_signin_test(app_overlay_dialogs_test
        SOURCES ${_signin}/core/auth/ui/widgets/overlay_dialogs_test.cpp)
    veltmark_signin_test(app_dialogs_screenshot_test
        SOURCES ${_signin}/core/auth/ui/widgets/dialogs_screenshot_test.cpp)
    set_property(TEST app_dialogs_screenshot_test APPEND PROPERTY ENVIRONMENT "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    veltmark_signin_test(app_native_push_permission_test
        SOURCES ${_signin}/notifications/ui/services/native_push_permission_test.cpp)

    # The update path, with installers signed by a key the test makes (the
    # service test) or by the development key (the hand-over), and the real updater (its targets are defined in updater/, after this folder).
    if(EXISTS "${PROJECT_SOURCE_DIR}/updater/CMakeLists.txt")
        add_executable(app_update_probe ${_signin}/core/update/testing/update_probe.cpp)
        target_link_libraries(app_update_probe PRIVATE veltmark_app_signin)

        veltmark_signin_test(app_update_service_test
            SOURCES ${_signin}/core/update/update_service_test.cpp
            LIBS veltmark_updater_testing)
        target_compile_definitions(app_update_service_test PRIVATE
            VELTMARK_UPDATER_BIN="$<TARGET_FILE:updater>")
        add_dependencies(app_update_service_test updater)

        veltmark_signin_test(app_update_handover_test
            SOURCES ${_signin}/core/update/update_handover_test.cpp
            LIBS veltmark_updater_testing)
        target_compile_definitions(app_update_handover_test PRIVATE
            VELTMARK_UPDATER_BIN="$<TARGET_FILE:updater>"
            VELTMARK_UPDATE_PROBE="$<TARGET_FILE:app_update_probe>")
        add_dependencies(app_update_handover_test updater app_update_probe)
    endif()
endif()
