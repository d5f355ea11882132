# The stock screens (`veltmark_stock_ui`): the list with its thumbnails, the
# item's details, the item forms, restocks and their correction and the
# spreadsheet import, and their tests. Included from app/CMakeLists.txt
# after the output layer.

pkg_check_modules(STOCK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(STOCK_FREEXL REQUIRED IMPORTED_TARGET freexl)
pkg_check_modules(STOCK_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

set(_stock "${CMAKE_CURRENT_LIST_DIR}/ui")
add_library(veltmark_stock_ui STATIC
    ${_stock}/import/stock_import_reader.cpp
    ${_stock}/import/stock_import_reader.hpp
    ${_stock}/import/stock_workbook_reader.cpp
    ${_stock}/import/import_template.cpp
    ${_stock}/import/import_template.hpp
)
set_target_properties(veltmark_stock_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_stock_ui
    PUBLIC veltmark_app_output veltmark_app_shell
    PRIVATE PkgConfig::STOCK_LIBZIP PkgConfig::STOCK_FREEXL PkgConfig::STOCK_XLSXWRITER)
target_link_libraries(Veltmark PRIVATE veltmark_stock_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    veltmark_output_test(app_stock_import_test SOURCES ${_stock}/import/stock_import_test.cpp)
    target_link_libraries(app_stock_import_test PRIVATE veltmark_stock_ui PkgConfig::STOCK_XLSXWRITER)
endif()
