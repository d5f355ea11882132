# The finance and employees screens (`veltmark_finance_ui`) with the small
# shared widgets they brought, and their tests. Included from
# app/CMakeLists.txt after the shell.

set(_fin "${CMAKE_CURRENT_LIST_DIR}")
set(_emp "${CMAKE_CURRENT_LIST_DIR}/../employee")
set(_shr "${CMAKE_CURRENT_LIST_DIR}/../shared")
add_library(veltmark_finance_ui ${VELTMARK_LIBRARY_KIND}
    ${_shr}/widgets/page_controls.cpp
    ${_shr}/widgets/page_controls.hpp
    ${_shr}/widgets/record_pages.cpp
    ${_shr}/widgets/record_pages.hpp
    ${_fin}/ui/finance_ledger.cpp
    ${_fin}/ui/finance_ledger.hpp
    ${_fin}/ui/pages/finance_page.cpp
    ${_fin}/ui/pages/finance_page.hpp
    ${_fin}/ui/pages/transaction_form_page.cpp
    ${_fin}/ui/pages/transaction_form_page.hpp
    ${_fin}/ui/pages/show_transaction_page.cpp
    ${_fin}/ui/pages/show_transaction_page.hpp
    ${_emp}/ui/employee_roster.cpp
    ${_emp}/ui/employee_roster.hpp
    ${_emp}/ui/widgets/permission_matrix.cpp
    ${_emp}/ui/widgets/permission_matrix.hpp
    ${_emp}/ui/pages/employee_page.cpp
    ${_emp}/ui/pages/employee_page.hpp
    ${_emp}/ui/pages/employee_form_page.cpp
    ${_emp}/ui/pages/employee_form_page.hpp
    ${_emp}/ui/pages/show_employee_page.cpp
    ${_emp}/ui/pages/show_employee_page.hpp
    ${_fin}/ui/finance_pages.cpp
    ${_fin}/ui/finance_pages.hpp
)
set_target_properties(veltmark_finance_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_finance_ui PUBLIC veltmark_app_pages veltmark_app_shell veltmark_app_output)
target_link_libraries(Veltmark PRIVATE veltmark_finance_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    # veltmark_finance_ui_test(<name> <source> [TIMEOUT s])
    function(veltmark_finance_ui_test name source)
        veltmark_app_test(${name} SOURCES ${source} ${ARGN})
        target_link_libraries(${name} PRIVATE veltmark_finance_ui)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        if(TARGET server)
            add_dependencies(${name} server)
        endif()
    endfunction()
    veltmark_finance_ui_test(app_ledger_rules_test ${_fin}/ui/tests/ledger_rules_test.cpp)
endif()

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    add_library(veltmark_finance_ui_testing ${VELTMARK_LIBRARY_KIND} ${_fin}/ui/tests/screens_support.cpp ${_fin}/ui/tests/screens_support.hpp)
    target_link_libraries(veltmark_finance_ui_testing PUBLIC veltmark_finance_ui veltmark_app_output_testing)
    veltmark_finance_ui_test(app_finance_screens_test ${_fin}/ui/tests/finance_screens_test.cpp TIMEOUT 240)
    target_link_libraries(app_finance_screens_test PRIVATE veltmark_finance_ui_testing)
endif()
if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    veltmark_finance_ui_test(app_employee_screens_test ${_fin}/ui/tests/employee_screens_test.cpp TIMEOUT 240)
    target_link_libraries(app_employee_screens_test PRIVATE veltmark_finance_ui_testing)
endif()
if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    veltmark_finance_ui_test(app_finance_employee_screenshot_test ${_fin}/ui/tests/screens_screenshot_test.cpp TIMEOUT 240)
    target_link_libraries(app_finance_employee_screenshot_test PRIVATE veltmark_finance_ui_testing veltmark_app_signin)
    set_property(TEST app_finance_employee_screenshot_test APPEND PROPERTY ENVIRONMENT
                 "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endif()
