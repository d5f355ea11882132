# The Documents section's screens (`veltmark_documents_ui`): the list, the
# document form with its new and edit pages, the detail page and the status
# badge, and their tests. Included from app/CMakeLists.txt after the shared
# page helpers.

set(_documents_ui "${CMAKE_CURRENT_LIST_DIR}")
add_library(veltmark_documents_ui ${VELTMARK_LIBRARY_KIND}
    ${_documents_ui}/document_pages.cpp
    ${_documents_ui}/document_pages.hpp
    ${_documents_ui}/document_output.cpp
    ${_documents_ui}/document_output.hpp
    ${_documents_ui}/widgets/document_status_badge.cpp
    ${_documents_ui}/widgets/document_status_badge.hpp
    ${_documents_ui}/pages/document_lines.cpp
    ${_documents_ui}/pages/document_lines.hpp
    ${_documents_ui}/pages/document_form.cpp
    ${_documents_ui}/pages/document_form.hpp
    ${_documents_ui}/pages/new_document.cpp
    ${_documents_ui}/pages/new_document.hpp
    ${_documents_ui}/pages/show_document.cpp
    ${_documents_ui}/pages/show_document.hpp
    ${_documents_ui}/pages/documents.cpp
    ${_documents_ui}/pages/documents.hpp
)
set_target_properties(veltmark_documents_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_documents_ui PUBLIC veltmark_app_pages)
target_link_libraries(Veltmark PRIVATE veltmark_documents_ui)

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_testsupport)
    # The screenshots are drawn on a real X server (Xvfb).
    add_executable(app_customers_documents_screenshot_test ${_documents_ui}/screens_screenshot_test.cpp)
    target_link_libraries(app_customers_documents_screenshot_test PRIVATE
        veltmark_documents_ui veltmark_customers_ui veltmark_app_testsupport Qt6::Test)
    set_target_properties(app_customers_documents_screenshot_test PROPERTIES AUTOMOC ON)
    add_test(NAME app_customers_documents_screenshot_test COMMAND app_customers_documents_screenshot_test)
    set(_screens_env "TZ=Africa/Kampala" "VELTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(TARGET server)
        list(APPEND _screens_env "VELTMARK_SERVER_BIN=$<TARGET_FILE:server>")
    endif()
    set_tests_properties(app_customers_documents_screenshot_test PROPERTIES
        TIMEOUT 300 LABELS "app" ENVIRONMENT "${_screens_env}")
endif()

if(VELTMARK_BUILD_TESTS AND TARGET veltmark_app_output_testing)
    veltmark_app_test(app_documents_ui_test SOURCES ${_documents_ui}/documents_ui_test.cpp)
    target_link_libraries(app_documents_ui_test PRIVATE veltmark_documents_ui veltmark_app_output_testing)
    set_target_properties(app_documents_ui_test PROPERTIES AUTOMOC ON)
endif()
