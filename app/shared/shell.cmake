# The app's shell: start-up, the root window, the shell frame with its
# section router, the sidebar, the theme and the shared widgets
# (`veltmark_app_shell`), and their tests. Included from app/CMakeLists.txt.

find_package(Qt6 6.4 QUIET COMPONENTS Widgets DBus)

set(_shell "${CMAKE_CURRENT_LIST_DIR}")
add_library(veltmark_app_shell ${VELTMARK_LIBRARY_KIND}
    ${_shell}/theme/app_theme.cpp
    ${_shell}/theme/app_theme.hpp
    ${_shell}/theme/app_fonts.cpp
    ${_shell}/theme/app_fonts.hpp
    ${_shell}/theme/calendar_style.cpp
    ${_shell}/theme/calendar_style.hpp
    ${_shell}/theme/theme_controller.cpp
    ${_shell}/theme/theme_controller.hpp
    ${_shell}/theme/theme_roles.cpp
    ${_shell}/theme/theme_roles.hpp
    ${_shell}/theme/trade_styles.cpp
    ${_shell}/theme/trade_styles.hpp
    ${_shell}/theme/desktop_color_scheme.cpp
    ${_shell}/theme/desktop_color_scheme.hpp
    ${_shell}/sidebar/sidebar.cpp
    ${_shell}/sidebar/sidebar.hpp
    ${_shell}/widgets/calendar_setup.cpp
    ${_shell}/widgets/calendar_setup.hpp
    ${_shell}/widgets/toast_clock.cpp
    ${_shell}/widgets/toast_clock.hpp
    ${_shell}/widgets/top_toast.cpp
    ${_shell}/widgets/top_toast.hpp
    ${_shell}/widgets/export_toast.cpp
    ${_shell}/widgets/export_toast.hpp
    # The desktop's opener, for addresses (sign-in) and files (shared PDFs).
    ${_shell}/../core/auth/ui/services/desktop_browser.cpp
    ${_shell}/../core/auth/ui/services/desktop_browser.hpp
    ${_shell}/widgets/spinner.cpp
    ${_shell}/widgets/spinner.hpp
    ${_shell}/widgets/icon_button.cpp
    ${_shell}/widgets/icon_button.hpp
    ${_shell}/widgets/delete_dialog.cpp
    ${_shell}/widgets/delete_dialog.hpp
    ${_shell}/widgets/summary_cards.cpp
    ${_shell}/widgets/summary_cards.hpp
    ${_shell}/shell/section_router.cpp
    ${_shell}/shell/section_router.hpp
    ${_shell}/shell/page_context.hpp
    ${_shell}/shell/app_clients.cpp
    ${_shell}/shell/section_page.cpp
    ${_shell}/shell/section_page.hpp
    ${_shell}/shell/page_registry.cpp
    ${_shell}/shell/page_registry.hpp
    ${_shell}/shell/app_hooks.cpp
    ${_shell}/shell/app_hooks.hpp
    ${_shell}/shell/session_writer.cpp
    ${_shell}/shell/session_writer.hpp
    ${_shell}/shell/startup.cpp
    ${_shell}/shell/startup.hpp
    ${_shell}/shell/page_stack.cpp
    ${_shell}/shell/page_stack.hpp
    ${_shell}/shell/top_bar.cpp
    ${_shell}/shell/top_bar.hpp
    ${_shell}/shell/shell_chrome.cpp
    ${_shell}/shell/shell_chrome.hpp
    ${_shell}/shell/account_menu.cpp
    ${_shell}/shell/account_menu.hpp
    ${_shell}/shell/app_shell.cpp
    ${_shell}/shell/app_shell_pages.cpp
    ${_shell}/shell/app_shell.hpp
    ${_shell}/shell/veltmark_app.cpp
    ${_shell}/shell/veltmark_app.hpp
)
set_target_properties(veltmark_app_shell PROPERTIES AUTOMOC ON)
target_compile_definitions(veltmark_app_shell PRIVATE VELTMARK_APP_VERSION="${PROJECT_VERSION}")
target_link_libraries(veltmark_app_shell PUBLIC veltmark_app_core Qt6::Widgets PRIVATE Qt6::DBus)
# The app's image assets, under ":/assets/...".
qt_add_resources(veltmark_app_shell "veltmark_assets"
    PREFIX "/"
    BASE "${_shell}/.."
    FILES "${_shell}/../assets/icon/veltmark.jpg")

if(VELTMARK_BUILD_TESTS)
    find_package(Qt6 6.4 QUIET COMPONENTS Test)
    if(TARGET Qt6::Test)
        # veltmark_shell_test(<name> SOURCES ... [TIMEOUT s] [SCREEN])
        # SCREEN tests draw on a real X server (Xvfb) instead of offscreen.
        function(veltmark_shell_test name)
            cmake_parse_arguments(ARG "SCREEN" "TIMEOUT" "SOURCES" ${ARGN})
            add_executable(${name} ${ARG_SOURCES})
            set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/tests")
            target_link_libraries(${name} PRIVATE veltmark_app_shell veltmark_app_testsupport Qt6::Test)
            add_test(NAME ${name} COMMAND ${name})
            if(NOT ARG_TIMEOUT)
                set(ARG_TIMEOUT 300)
            endif()
            set(_env "TZ=Africa/Kampala" "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
            if(NOT ARG_SCREEN)
                list(APPEND _env "QT_QPA_PLATFORM=offscreen")
            endif()
            if(TARGET server)
                list(APPEND _env "VELTMARK_SERVER_BIN=$<TARGET_FILE:server>")
            endif()
            set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "app;shell" ENVIRONMENT "${_env}")
        endfunction()

        veltmark_shell_test(app_section_router_test SOURCES ${_shell}/shell/section_router_test.cpp)
        veltmark_shell_test(app_shell_test SOURCES ${_shell}/shell/app_shell_test.cpp)
        veltmark_shell_test(app_startup_test SOURCES ${_shell}/shell/startup_test.cpp)
        if(TARGET server)
            add_dependencies(app_startup_test server)
        endif()
        veltmark_shell_test(app_shared_widgets_test SOURCES ${_shell}/widgets/widgets_test.cpp)
        veltmark_shell_test(app_shell_screenshot_test SCREEN SOURCES ${_shell}/shell/shell_screenshot_test.cpp)
        # The desktop's colour preference over a private session bus (the
        # test starts one for itself) with a stand-in portal.
        veltmark_shell_test(app_desktop_theme_test SOURCES ${_shell}/theme/desktop_theme_test.cpp)
        target_link_libraries(app_desktop_theme_test PRIVATE Qt6::DBus)
        # Colours by role from the application style sheet.
        veltmark_shell_test(app_theme_roles_test SOURCES ${_shell}/theme/theme_roles_test.cpp)
        # Keeping the session waits for the keyring's prompts: a stand-in
        # Secret Service on a private session bus (the test starts one).
        veltmark_shell_test(app_keyring_prompt_test SOURCES ${_shell}/shell/keyring_prompt_test.cpp
            ${PROJECT_SOURCE_DIR}/app/tests/support/stand_in_secret_service.cpp)
        target_link_libraries(app_keyring_prompt_test PRIVATE Qt6::DBus)
    endif()
endif()
