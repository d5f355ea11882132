# The stock screens (`veltmark_stock_ui`): the list with its thumbnails, the
# item's details, the item forms, restocks and their correction and the
# spreadsheet import, and their tests. Included from app/CMakeLists.txt
# after the output layer.

pkg_check_modules(STOCK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(STOCK_FREEXL REQUIRED IMPORTED_TARGET freexl)
pkg_check_modules(STOCK_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

find_package(Qt6 6.4 REQUIRED COMPONENTS Concurrent)

set(_stock "${CMAKE_CURRENT_LIST_DIR}/ui")
add_library(veltmark_stock_ui ${VELTMARK_LIBRARY_KIND}
    ${_stock}/import/stock_import_reader.cpp
    ${_stock}/import/stock_import_reader.hpp
    ${_stock}/import/stock_workbook_reader.cpp
    ${_stock}/import/sheet_rows.hpp
    ${_stock}/import/import_template.cpp
    ${_stock}/import/import_template.hpp
    ${_stock}/widgets/stock_widgets.cpp
    ${_stock}/widgets/stock_widgets.hpp
    ${_stock}/widgets/import_preview.cpp
    ${_stock}/widgets/import_preview.hpp
    ${_stock}/widgets/stock_page_frame.cpp
    ${_stock}/widgets/stock_page_frame.hpp
    ${_stock}/widgets/product_image_input.cpp
    ${_stock}/widgets/product_image_input.hpp
    ${_stock}/widgets/stock_image_thumb.cpp
    ${_stock}/widgets/stock_image_thumb.hpp
    ${_stock}/pages/stock_page.cpp
    ${_stock}/pages/stock_page.hpp
    ${_stock}/pages/show_stock_page.cpp
    ${_stock}/pages/show_stock_page.hpp
    ${_stock}/pages/new_stock_page.cpp
    ${_stock}/pages/new_stock_page.hpp
    ${_stock}/pages/edit_stock_page.cpp
    ${_stock}/pages/edit_stock_page.hpp
    ${_stock}/pages/restock_stock_page.cpp
    ${_stock}/pages/restock_stock_page.hpp
    ${_stock}/pages/import_stock_page.cpp
    ${_stock}/pages/import_stock_page.hpp
    ${_stock}/stock_pages.cpp
    ${_stock}/stock_pages.hpp
)
set_target_properties(veltmark_stock_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_stock_ui
    PUBLIC veltmark_app_pages veltmark_app_output veltmark_app_shell veltmark_app_signin Qt6::Concurrent
    PRIVATE PkgConfig::STOCK_LIBZIP PkgConfig::STOCK_FREEXL PkgConfig::STOCK_XLSXWRITER)
target_link_libraries(Veltmark PRIVATE veltmark_stock_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    veltmark_output_test(app_stock_import_test SOURCES ${_stock}/import/stock_import_test.cpp)
    target_link_libraries(app_stock_import_test PRIVATE veltmark_stock_ui PkgConfig::STOCK_XLSXWRITER)
    # One real server for all the page tests of the binary.
    veltmark_output_test(app_stock_pages_test SOURCES ${_stock}/pages/stock_pages_test.cpp)
    target_link_libraries(app_stock_pages_test PRIVATE veltmark_stock_ui)

    # The screenshots are drawn by a real X server (Xvfb), not offscreen.
    add_executable(app_stock_screenshot_test ${_stock}/pages/stock_screenshot_test.cpp)
    set_target_properties(app_stock_screenshot_test PROPERTIES AUTOMOC ON
                          RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/tests")
    target_link_libraries(app_stock_screenshot_test PRIVATE veltmark_stock_ui veltmark_app_testsupport Qt6::Test)
    add_test(NAME app_stock_screenshot_test COMMAND app_stock_screenshot_test)
    set(_stock_env "TZ=Africa/Kampala" "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(TARGET server)
        list(APPEND _stock_env "VELTMARK_SERVER_BIN=$<TARGET_FILE:server>")
    endif()
    set_tests_properties(app_stock_screenshot_test PROPERTIES TIMEOUT 300 LABELS "app" ENVIRONMENT "${_stock_env}")
endif()
