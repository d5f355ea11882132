# The helpers that the app's form, list and detail pages share
# (`veltmark_app_pages`): money, quantity and date texts and readers, list
# state, paddings, input look, suggestion and option controls, table cells,
# row menus, the export menu and the frame of detail pages. Screens link
# `veltmark_app_pages`. Included from app/CMakeLists.txt after output.cmake.

set(_pages "${CMAKE_CURRENT_LIST_DIR}")
add_library(veltmark_app_pages ${VELTMARK_LIBRARY_KIND}
    ${_pages}/utils/page_format.cpp
    ${_pages}/utils/page_format.hpp
    ${_pages}/utils/list_state.cpp
    ${_pages}/utils/list_state.hpp
    ${_pages}/utils/write_identity.cpp
    ${_pages}/utils/write_identity.hpp
    ${_pages}/widgets/page_icons.hpp
    ${_pages}/widgets/page_layout.cpp
    ${_pages}/widgets/page_layout.hpp
    ${_pages}/widgets/form_inputs.cpp
    ${_pages}/widgets/form_inputs.hpp
    ${_pages}/widgets/flow_layout.cpp
    ${_pages}/widgets/flow_layout.hpp
    ${_pages}/widgets/table_cells.cpp
    ${_pages}/widgets/table_cells.hpp
    ${_pages}/widgets/export_menu.cpp
    ${_pages}/widgets/export_menu.hpp
    ${_pages}/widgets/page_parts.cpp
    ${_pages}/widgets/page_parts.hpp
    ${_pages}/widgets/list_frame.cpp
    ${_pages}/widgets/list_frame.hpp
)
set_target_properties(veltmark_app_pages PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_app_pages PUBLIC veltmark_app_output veltmark_app_shell veltmark_app_core Qt6::Widgets)
target_link_libraries(Veltmark PRIVATE veltmark_app_pages)

# The theme's test opens a date field's picker and lays a table on a card.
if(TARGET app_theme_roles_test)
    target_link_libraries(app_theme_roles_test PRIVATE veltmark_app_pages)
endif()

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    veltmark_app_test(app_page_helpers_test SOURCES ${_pages}/widgets/page_helpers_test.cpp)
    target_link_libraries(app_page_helpers_test PRIVATE veltmark_app_pages)
    set_target_properties(app_page_helpers_test PROPERTIES AUTOMOC ON)
    # Every calendar's year editor and days, whoever made the calendar.
    veltmark_app_test(app_calendar_setup_test SOURCES ${_pages}/widgets/calendar_setup_test.cpp)
    target_link_libraries(app_calendar_setup_test PRIVATE veltmark_app_pages)
    set_target_properties(app_calendar_setup_test PROPERTIES AUTOMOC ON)
    # Calendar days must not move west or east of UTC.
    foreach(_zone America/New_York Asia/Tokyo)
        string(REPLACE "/" "_" _suffix "${_zone}")
        add_test(NAME app_page_helpers_test_${_suffix} COMMAND app_page_helpers_test)
        set_tests_properties(app_page_helpers_test_${_suffix} PROPERTIES
            TIMEOUT 120 LABELS "app" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=${_zone}")
    endforeach()
endif()
