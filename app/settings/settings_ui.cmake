# The settings page and its sections (`veltmark_app_settings_ui`) and the
# tests of the dashboard and settings screens. Included from
# app/CMakeLists.txt after the dashboard.

set(_settings "${CMAKE_CURRENT_LIST_DIR}/ui")
add_library(veltmark_app_settings_ui ${VELTMARK_LIBRARY_KIND}
    ${_settings}/settings_rules.cpp
    ${_settings}/settings_rules.hpp
    ${_settings}/settings_widgets.cpp
    ${_settings}/settings_widgets.hpp
    ${_settings}/settings_page.cpp
    ${_settings}/settings_page.hpp
    ${_settings}/business_profile_section.cpp
    ${_settings}/business_profile_section.hpp
    ${_settings}/location_pin_dialogs.cpp
    ${_settings}/location_pin_dialogs.hpp
    ${_settings}/printer_drivers_section.cpp
    ${_settings}/printer_drivers_section.hpp
    ${_settings}/printer_discovery.cpp
    ${_settings}/printer_discovery.hpp
    ${_settings}/printer_selector.cpp
    ${_settings}/printer_selector.hpp
    ${_settings}/receipt_settings_section.cpp
    ${_settings}/receipt_settings_section.hpp
    ${_settings}/pos_templates_section.cpp
    ${_settings}/pos_templates_section.hpp
    ${_settings}/notifications_section.cpp
    ${_settings}/notifications_section.hpp
    ${_settings}/api_keys_section.cpp
    ${_settings}/api_keys_section.hpp
    ${_settings}/danger_zone_section.cpp
    ${_settings}/danger_zone_section.hpp
    ${_settings}/screens_registration.cpp
    ${_settings}/screens_registration.hpp
)
set_target_properties(veltmark_app_settings_ui PROPERTIES AUTOMOC ON)
target_include_directories(veltmark_app_settings_ui PRIVATE "${CUPS_INCLUDE_DIR}")
target_link_libraries(veltmark_app_settings_ui
    PUBLIC veltmark_app_core veltmark_app_shell veltmark_app_signin veltmark_app_output veltmark_app_pages veltmark_app_dashboard_ui
           Qt6::Widgets Qt6::Network
    PRIVATE "${CUPS_LIBRARY}")
target_link_libraries(Veltmark PRIVATE veltmark_app_settings_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    veltmark_app_test(app_screens_rules_test SOURCES ${_settings}/screens_rules_test.cpp)
    target_link_libraries(app_screens_rules_test PRIVATE veltmark_app_settings_ui)
    set_target_properties(app_screens_rules_test PROPERTIES AUTOMOC ON)
endif()

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    add_library(veltmark_app_screens_testing ${VELTMARK_LIBRARY_KIND} ${_settings}/testing/shop_seed.cpp ${_settings}/testing/shop_seed.hpp)
    target_link_libraries(veltmark_app_screens_testing PUBLIC veltmark_app_settings_ui veltmark_app_output_testing)
    foreach(_test screens_backend_test screens_screenshot_test)
        veltmark_app_test(app_${_test} SOURCES ${_settings}/${_test}.cpp TIMEOUT 240)
        target_link_libraries(app_${_test} PRIVATE veltmark_app_screens_testing)
        set_target_properties(app_${_test} PROPERTIES AUTOMOC ON)
        set_property(TEST app_${_test} APPEND PROPERTY ENVIRONMENT "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
        if(TARGET server)
            add_dependencies(app_${_test} server)
        endif()
    endforeach()
endif()
