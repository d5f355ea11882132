# The Customers section's screens (`veltmark_customers_ui`): the list, the
# new and edit forms and the detail page, and their tests. Included from
# app/CMakeLists.txt after the shared page helpers.

set(_customers_ui "${CMAKE_CURRENT_LIST_DIR}")
add_library(veltmark_customers_ui ${VELTMARK_LIBRARY_KIND}
    ${_customers_ui}/customer_pages.cpp
    ${_customers_ui}/customer_pages.hpp
    ${_customers_ui}/widgets/customer_badges.hpp
    ${_customers_ui}/pages/customer.cpp
    ${_customers_ui}/pages/customer.hpp
    ${_customers_ui}/pages/customer_form.cpp
    ${_customers_ui}/pages/customer_form.hpp
    ${_customers_ui}/pages/new_customer.cpp
    ${_customers_ui}/pages/new_customer.hpp
    ${_customers_ui}/pages/edit_customer.cpp
    ${_customers_ui}/pages/edit_customer.hpp
    ${_customers_ui}/pages/show_customer.cpp
    ${_customers_ui}/pages/show_customer.hpp
)
set_target_properties(veltmark_customers_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_customers_ui PUBLIC veltmark_app_pages)
target_link_libraries(Veltmark PRIVATE veltmark_customers_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    veltmark_app_test(app_customers_ui_test SOURCES ${_customers_ui}/customers_ui_test.cpp)
    target_link_libraries(app_customers_ui_test PRIVATE veltmark_customers_ui)
    set_target_properties(app_customers_ui_test PROPERTIES AUTOMOC ON)
endif()
