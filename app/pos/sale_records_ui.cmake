# The sales record pages: the sale detail page with its payment dialog, the
# sale editing form, the sales history and the open-orders queue
# (`veltmark_pos_records_ui`), and their tests. Included from
# app/CMakeLists.txt after the output layer.

set(_records "${CMAKE_CURRENT_LIST_DIR}/ui/pages")
add_library(veltmark_pos_records_ui ${VELTMARK_LIBRARY_KIND}
    ${_records}/history_sale/sales_rules.cpp
    ${_records}/history_sale/sales_rules.hpp
    ${_records}/show_sale/sale_output.cpp
    ${_records}/show_sale/sale_output.hpp
    ${_records}/show_sale/sale_widgets.cpp
    ${_records}/show_sale/sale_widgets.hpp
    ${_records}/show_sale/record_payment_dialog.cpp
    ${_records}/show_sale/record_payment_dialog.hpp
    ${_records}/show_sale/show_sale_page.cpp
    ${_records}/show_sale/show_sale_page.hpp
    ${_records}/edit_sale/payment_row.cpp
    ${_records}/edit_sale/payment_row.hpp
    ${_records}/edit_sale/edit_sale_page.cpp
    ${_records}/edit_sale/edit_sale_page.hpp
    ${_records}/history_sale/list_parts.cpp
    ${_records}/history_sale/list_parts.hpp
    ${_records}/history_sale/date_pickers.cpp
    ${_records}/history_sale/date_pickers.hpp
    ${_records}/history_sale/selected_sale.cpp
    ${_records}/history_sale/selected_sale.hpp
    ${_records}/history_sale/sales_list_page.cpp
    ${_records}/history_sale/sales_list_page.hpp
    ${_records}/history_sale/history_sale_page.cpp
    ${_records}/history_sale/history_sale_page.hpp
    ${_records}/orders_page/confirm_delivery_dialog.cpp
    ${_records}/orders_page/confirm_delivery_dialog.hpp
    ${_records}/orders_page/orders_page.cpp
    ${_records}/orders_page/orders_page.hpp
)
set_target_properties(veltmark_pos_records_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_pos_records_ui PUBLIC veltmark_app_pages veltmark_app_output veltmark_app_shell)
target_link_libraries(Veltmark PRIVATE veltmark_pos_records_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    veltmark_app_test(app_sales_rules_test SOURCES ${_records}/history_sale/sales_rules_test.cpp TIMEOUT 60)
    target_link_libraries(app_sales_rules_test PRIVATE veltmark_pos_records_ui)
    set_target_properties(app_sales_rules_test PROPERTIES AUTOMOC ON)

    # Pages against the real server (one server per binary).
    add_library(veltmark_pos_records_testing ${VELTMARK_LIBRARY_KIND}
        ${_records}/testing/sales_fixture.cpp
        ${_records}/testing/sales_fixture.hpp)
    target_link_libraries(veltmark_pos_records_testing PUBLIC veltmark_pos_records_ui veltmark_app_output_testing Qt6::Network)
    foreach(_test sale_records_test sale_records_screenshot_test)
        veltmark_app_test(app_${_test} SOURCES ${_records}/${_test}.cpp TIMEOUT 240)
        target_link_libraries(app_${_test} PRIVATE veltmark_pos_records_testing)
        set_target_properties(app_${_test} PROPERTIES AUTOMOC ON)
        set_property(TEST app_${_test} APPEND PROPERTY ENVIRONMENT "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
        if(TARGET server)
            add_dependencies(app_${_test} server)
        endif()
    endforeach()
endif()
