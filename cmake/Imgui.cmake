# Dear ImGui with the Win32 platform and DirectX 11 renderer backends, as one
# static library. Its own assertions are compiled out (imconfig below) and the
# Win32 backend's gamepad support is disabled.

set(ORVEL_IMGUI_SOURCES
    imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp
    backends/imgui_impl_win32.cpp backends/imgui_impl_dx11.cpp)

foreach(src IN LISTS ORVEL_IMGUI_SOURCES)
    if(NOT EXISTS "${ORVEL_IMGUI_DIR}/${src}")
        message(FATAL_ERROR "Dear ImGui source '${src}' not found under ORVEL_IMGUI_DIR="
                            "'${ORVEL_IMGUI_DIR}'. Run tools/setup, or point ORVEL_IMGUI_DIR "
                            "at a Dear ImGui 1.89.9 or 1.90.1 source tree.")
    endif()
endforeach()

list(TRANSFORM ORVEL_IMGUI_SOURCES PREPEND "${ORVEL_IMGUI_DIR}/")
add_library(imgui STATIC ${ORVEL_IMGUI_SOURCES})
target_include_directories(imgui SYSTEM PUBLIC
    "${ORVEL_IMGUI_DIR}" "${ORVEL_IMGUI_DIR}/backends" "${CMAKE_SOURCE_DIR}/cmake/imgui_config")
target_compile_definitions(imgui PUBLIC
    IMGUI_USER_CONFIG="orvel_imconfig.h" IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)
target_link_libraries(imgui PUBLIC d3d11 d3dcompiler dxgi dwmapi gdi32 imm32)
if(NOT MSVC)
    target_compile_options(imgui PRIVATE -w)
endif()
