# Receipts, PDF documents and reports, and spreadsheet exports
# (`veltmark_app_output`), and their tests. Included from app/CMakeLists.txt
# after the shell and the app's test support.

find_package(Qt6 6.4 QUIET COMPONENTS Gui Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_library(ZINT_LIBRARY NAMES zint REQUIRED)
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(CUPS_LIBRARY NAMES cups REQUIRED)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)

set(_output "${CMAKE_CURRENT_LIST_DIR}")

# The document font: Inter's Regular, Medium and Bold faces without their
# contextual alternates, under a family name of its own.
find_program(VELTMARK_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VELTMARK_FONT_PYTHON)
    find_program(VELTMARK_FONT_PYTHON python3 REQUIRED)
endif()
set(VELTMARK_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH "Folder of the Inter faces (fonts-inter)")
set(_faces_dir "${CMAKE_CURRENT_BINARY_DIR}/document-fonts")
set(_faces)
foreach(_style Regular Medium Bold)
    set(_face "${_faces_dir}/VeltmarkDoc-${_style}.otf")
    add_custom_command(OUTPUT "${_face}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${_faces_dir}"
        COMMAND "${VELTMARK_FONT_PYTHON}" "${_output}/fonts/make_document_face.py"
                "${VELTMARK_INTER_DIR}/Inter-${_style}.otf" "${_face}" ${_style}
        DEPENDS "${_output}/fonts/make_document_face.py" "${VELTMARK_INTER_DIR}/Inter-${_style}.otf"
        COMMENT "Document font: ${_style}"
        VERBATIM)
    list(APPEND _faces "${_face}")
endforeach()

add_library(veltmark_app_output ${VELTMARK_LIBRARY_KIND}
    ${_output}/escpos_receipt_builder.cpp
    ${_output}/escpos_receipt_builder.hpp
    ${_output}/printer_transports.cpp
    ${_output}/printer_transports.hpp
    ${_output}/thermal_receipt_printer.cpp
    ${_output}/thermal_receipt_printer.hpp
    ${_output}/code128.cpp
    ${_output}/code128.hpp
    ${_output}/pdf_canvas.cpp
    ${_output}/pdf_canvas.hpp
    ${_output}/pdf_invoice_api.cpp
    ${_output}/pdf_invoice_api.hpp
    ${_output}/pdf_report_api.cpp
    ${_output}/pdf_report_api.hpp
    ${_output}/report_column.hpp
    ${_output}/saved_file.cpp
    ${_output}/saved_file.hpp
    ${_output}/export_helper.cpp
    ${_output}/export_helper.hpp
)
set_target_properties(veltmark_app_output PROPERTIES AUTOMOC ON)
target_include_directories(veltmark_app_output PRIVATE "${ZINT_INCLUDE_DIR}" "${CUPS_INCLUDE_DIR}")
target_link_libraries(veltmark_app_output
    PUBLIC veltmark_app_core veltmark_app_shell Qt6::Gui Qt6::Widgets Qt6::Network
    PRIVATE PkgConfig::XLSXWRITER PkgConfig::LIBZIP "${ZINT_LIBRARY}" "${CUPS_LIBRARY}")
qt_add_resources(veltmark_app_output "document_fonts"
    PREFIX "/veltmark/document-fonts"
    BASE "${_faces_dir}"
    FILES ${_faces})
target_link_libraries(Veltmark PRIVATE veltmark_app_output)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    add_library(veltmark_app_output_testing ${VELTMARK_LIBRARY_KIND}
        ${_output}/testing/byte_sink.cpp
        ${_output}/testing/byte_sink.hpp
        ${_output}/testing/private_cups.cpp
        ${_output}/testing/private_cups.hpp
        ${_output}/testing/pdf_tools.cpp
        ${_output}/testing/pdf_tools.hpp
        ${_output}/testing/xlsx_reader.cpp
        ${_output}/testing/xlsx_reader.hpp
    )
    target_link_libraries(veltmark_app_output_testing PUBLIC veltmark_app_output veltmark_app_testsupport
        PRIVATE PkgConfig::LIBZIP)

    # veltmark_output_test(<name> SOURCES ...)
    function(veltmark_output_test name)
        cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
        veltmark_app_test(${name} SOURCES ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE veltmark_app_output_testing)
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endfunction()

    veltmark_output_test(app_escpos_receipt_test SOURCES ${_output}/escpos_receipt_builder_test.cpp)
    veltmark_output_test(app_printer_transports_test SOURCES ${_output}/printer_transports_test.cpp)
    veltmark_output_test(app_pdf_documents_test SOURCES ${_output}/pdf_documents_test.cpp)
    veltmark_output_test(app_export_helper_test SOURCES ${_output}/export_helper_test.cpp)
    veltmark_output_test(app_output_screenshot_test SOURCES ${_output}/output_screenshot_test.cpp)
endif()
