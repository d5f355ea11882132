# The dashboard screen (`veltmark_app_dashboard_ui`) and its tests. Included
# from app/CMakeLists.txt after the shell and the output library.

find_package(Qt6 6.4 REQUIRED COMPONENTS Charts)

set(_dashboard "${CMAKE_CURRENT_LIST_DIR}/ui")
add_library(veltmark_app_dashboard_ui ${VELTMARK_LIBRARY_KIND}
    ${_dashboard}/dashboard_texts.cpp
    ${_dashboard}/dashboard_texts.hpp
    ${_dashboard}/dashboard_chart.cpp
    ${_dashboard}/dashboard_chart.hpp
    ${_dashboard}/dashboard_panels.cpp
    ${_dashboard}/dashboard_panels.hpp
    ${_dashboard}/date_range_picker.cpp
    ${_dashboard}/date_range_picker.hpp
    ${_dashboard}/dashboard_page.cpp
    ${_dashboard}/dashboard_page.hpp
)
set_target_properties(veltmark_app_dashboard_ui PROPERTIES AUTOMOC ON)
target_link_libraries(veltmark_app_dashboard_ui PUBLIC veltmark_app_core veltmark_app_shell veltmark_app_pages Qt6::Widgets Qt6::Charts)
target_link_libraries(Veltmark PRIVATE veltmark_app_dashboard_ui)
