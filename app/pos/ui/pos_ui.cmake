# The till of the "Point of Sale" section (`veltmark_app_pos_ui`): the sales
# host page, the till with its catalogue, cart, dialogs and checkout, and
# their tests. Included from app/CMakeLists.txt after the output layer.

find_package(Qt6 6.4 QUIET COMPONENTS Widgets Concurrent)

set(_pos_ui "${CMAKE_CURRENT_LIST_DIR}")
add_library(veltmark_app_pos_ui ${VELTMARK_LIBRARY_KIND}
    ${_pos_ui}/pages/sale/till_rules.cpp
    ${_pos_ui}/pages/sale/till_rules.hpp
    ${_pos_ui}/pages/sale/catalogue_index.cpp
    ${_pos_ui}/pages/sale/catalogue_index.hpp
    ${_pos_ui}/pages/sale/product_catalogue.cpp
    ${_pos_ui}/pages/sale/product_catalogue.hpp
    ${_pos_ui}/pages/sale/product_image.cpp
    ${_pos_ui}/pages/sale/product_image.hpp
    ${_pos_ui}/pages/sale/product_grid.cpp
    ${_pos_ui}/pages/sale/product_grid.hpp
    ${_pos_ui}/pages/sale/till_controller.cpp
    ${_pos_ui}/pages/sale/till_controller.hpp
    ${_pos_ui}/pages/sale/cart_panel.cpp
    ${_pos_ui}/pages/sale/cart_panel.hpp
    ${_pos_ui}/pages/sale/serial_dialog.cpp
    ${_pos_ui}/pages/sale/serial_dialog.hpp
    ${_pos_ui}/pages/sale/customer_dialog.cpp
    ${_pos_ui}/pages/sale/customer_dialog.hpp
    ${_pos_ui}/pages/sale/custom_order_form.cpp
    ${_pos_ui}/pages/sale/custom_order_form.hpp
    ${_pos_ui}/pages/sale/pos_terminal.cpp
    ${_pos_ui}/pages/sale/pos_terminal.hpp
    ${_pos_ui}/pages/sale/new_sale_page.cpp
    ${_pos_ui}/pages/sale/new_sale_page.hpp
)
set_target_properties(veltmark_app_pos_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_app_pos_ui PUBLIC veltmark_app_pages veltmark_app_shell veltmark_app_output veltmark_amounts
                      Qt6::Widgets Qt6::Concurrent)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    veltmark_app_test(app_till_rules_test SOURCES ${_pos_ui}/pages/sale/till_rules_test.cpp)
    target_link_libraries(app_till_rules_test PRIVATE veltmark_app_pos_ui)
    veltmark_app_test(app_till_test SOURCES ${_pos_ui}/pages/sale/till_test.cpp TIMEOUT 300)
    target_link_libraries(app_till_test PRIVATE veltmark_app_pos_ui veltmark_app_output_testing)
    if(TARGET server)
        add_dependencies(app_till_test server)
    endif()
endif()

target_link_libraries(Veltmark PRIVATE veltmark_app_pos_ui)

if(VELTMARK_BUILD_TESTS AND COMMAND veltmark_shell_test)
    # Drawn on a virtual screen (Xvfb) so the dialogs are pictured too.
    veltmark_shell_test(app_till_screenshot_test SCREEN SOURCES ${_pos_ui}/pages/sale/till_screenshot_test.cpp)
    target_link_libraries(app_till_screenshot_test PRIVATE veltmark_app_pos_ui)
    if(TARGET server)
        add_dependencies(app_till_screenshot_test server)
    endif()
endif()

# The till's benchmark (bench/till_bench.sh): the app's code against a real
# server with 100,000 items.
if(VELTMARK_BUILD_BENCH AND TARGET veltmark_app_testsupport)
    add_executable(till_bench "${PROJECT_SOURCE_DIR}/bench/till_bench.cpp")
    target_link_libraries(till_bench PRIVATE veltmark_app_pos_ui veltmark_app_testsupport)
    if(TARGET server)
        add_dependencies(till_bench server)
    endif()
endif()
