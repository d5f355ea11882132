# The Purchasing and Suppliers screens (`veltmark_app_purchasing_ui`): the
# purchase order list, form and details with receiving, and the supplier
# list, form and details, with their tests. Included from app/CMakeLists.txt
# after the output library.

set(_purchasing "${CMAKE_CURRENT_LIST_DIR}")
set(_suppliers "${CMAKE_CURRENT_LIST_DIR}/../suppliers")
add_library(veltmark_app_purchasing_ui ${VELTMARK_LIBRARY_KIND}
    ${_purchasing}/ui/purchasing_pages.cpp
    ${_purchasing}/ui/purchasing_pages.hpp
    ${_purchasing}/ui/widgets/page_bits.cpp
    ${_purchasing}/ui/widgets/page_bits.hpp
    ${_purchasing}/ui/widgets/page_states.cpp
    ${_purchasing}/ui/widgets/page_states.hpp
    ${_purchasing}/ui/widgets/record_form_page.cpp
    ${_purchasing}/ui/widgets/record_form_page.hpp
    ${_purchasing}/ui/widgets/record_list_panel.cpp
    ${_purchasing}/ui/widgets/record_list_panel.hpp
    ${_purchasing}/ui/pages/purchase_entries.cpp
    ${_purchasing}/ui/pages/purchase_entries.hpp
    ${_purchasing}/ui/pages/purchase_form_page.cpp
    ${_purchasing}/ui/pages/purchase_form_page.hpp
    ${_purchasing}/ui/pages/purchase_output.cpp
    ${_purchasing}/ui/pages/purchase_output.hpp
    ${_purchasing}/ui/pages/purchasing_page.cpp
    ${_purchasing}/ui/pages/purchasing_page.hpp
    ${_purchasing}/ui/pages/receive_dialog.cpp
    ${_purchasing}/ui/pages/receive_dialog.hpp
    ${_purchasing}/ui/pages/show_purchase_page.cpp
    ${_purchasing}/ui/pages/show_purchase_page.hpp
    ${_suppliers}/ui/pages/supplier_page.cpp
    ${_suppliers}/ui/pages/supplier_page.hpp
    ${_suppliers}/ui/pages/supplier_form_page.cpp
    ${_suppliers}/ui/pages/supplier_form_page.hpp
    ${_suppliers}/ui/pages/show_supplier_page.cpp
    ${_suppliers}/ui/pages/show_supplier_page.hpp
    ${_suppliers}/ui/pages/supplier_status.hpp
)
set_target_properties(veltmark_app_purchasing_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_app_purchasing_ui PUBLIC veltmark_app_pages veltmark_app_output veltmark_app_shell)
target_link_libraries(Veltmark PRIVATE veltmark_app_purchasing_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    # veltmark_purchasing_test(<name> SOURCES ... [TZ zone])
    function(veltmark_purchasing_test name)
        cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
        veltmark_app_test(${name} SOURCES ${ARG_SOURCES} TIMEOUT 300)
        target_link_libraries(${name} PRIVATE veltmark_app_purchasing_ui veltmark_app_output_testing)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
        if(TARGET server)
            add_dependencies(${name} server)
        endif()
    endfunction()
endif()

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    veltmark_purchasing_test(app_purchasing_pages_test SOURCES ${_purchasing}/ui/pages/purchasing_pages_test.cpp)
    # Calendar days west of UTC: the form's dates and the unchanged edit.
    add_test(NAME app_purchasing_pages_test_new_york
             COMMAND app_purchasing_pages_test formRecordsAnOrder editUnchangedKeepsEveryValue)
    set_tests_properties(app_purchasing_pages_test_new_york PROPERTIES TIMEOUT 300 LABELS "app"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=America/New_York;VELTMARK_SERVER_BIN=$<TARGET_FILE:server>")
endif()

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    veltmark_purchasing_test(app_supplier_pages_test SOURCES ${_suppliers}/ui/pages/supplier_pages_test.cpp)
    veltmark_purchasing_test(app_purchasing_screenshot_test SOURCES ${_purchasing}/ui/pages/purchasing_screenshot_test.cpp)
endif()
