# Dear ImGui as two static libraries: the portable core (every preset: the
# native tests draw headless frames with it) and, for Windows, the Win32
# platform and DirectX 11 renderer backends. Dear ImGui's own assertions are
# compiled out (cmake/imgui_config) and the Win32 backend's gamepad support is
# disabled.

set(ORVEL_IMGUI_CORE_SOURCES imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp)
set(ORVEL_IMGUI_BACKEND_SOURCES backends/imgui_impl_win32.cpp backends/imgui_impl_dx11.cpp)

foreach(src IN LISTS ORVEL_IMGUI_CORE_SOURCES ORVEL_IMGUI_BACKEND_SOURCES)
    if(NOT EXISTS "${ORVEL_IMGUI_DIR}/${src}")
        message(FATAL_ERROR "Dear ImGui source '${src}' not found under ORVEL_IMGUI_DIR="
                            "'${ORVEL_IMGUI_DIR}'. Run tools/setup, or point ORVEL_IMGUI_DIR "
                            "at a Dear ImGui 1.89.9 or 1.90.1 source tree.")
    endif()
endforeach()

list(TRANSFORM ORVEL_IMGUI_CORE_SOURCES PREPEND "${ORVEL_IMGUI_DIR}/")

# The headers and configuration, for code that draws with Dear ImGui; the
# program links one of the two builds below.
add_library(imgui_headers INTERFACE)
target_include_directories(imgui_headers SYSTEM INTERFACE "${ORVEL_IMGUI_DIR}" "${CMAKE_SOURCE_DIR}/cmake/imgui_config")
target_compile_definitions(imgui_headers INTERFACE IMGUI_USER_CONFIG="orvel_imconfig.h")
if(WIN32)
    target_link_libraries(imgui_headers INTERFACE imm32)
endif()

function(orvel_add_imgui name)
    add_library(${name} STATIC ${ORVEL_IMGUI_CORE_SOURCES})
    target_link_libraries(${name} PUBLIC imgui_headers)
    if(NOT MSVC)
        target_compile_options(${name} PRIVATE -w)
    endif()
endfunction()

# The product's build.
orvel_add_imgui(imgui)
# The tests' build: Dear ImGui reports every item it adds to hooks that the
# tests implement, so a test can find a widget by its label and click it.
if(ORVEL_BUILD_TESTS OR ORVEL_BUILD_BENCHMARKS)
    orvel_add_imgui(imgui_test)
    target_compile_definitions(imgui_test PUBLIC IMGUI_ENABLE_TEST_ENGINE)
    target_sources(imgui_test PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/imgui_test_hooks.cpp")
    target_include_directories(imgui_test PRIVATE "${CMAKE_SOURCE_DIR}/tests")
endif()

if(WIN32)
    list(TRANSFORM ORVEL_IMGUI_BACKEND_SOURCES PREPEND "${ORVEL_IMGUI_DIR}/")
    add_library(imgui_backends STATIC ${ORVEL_IMGUI_BACKEND_SOURCES})
    target_include_directories(imgui_backends SYSTEM PUBLIC "${ORVEL_IMGUI_DIR}/backends")
    target_compile_definitions(imgui_backends PUBLIC IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)
    # Linked with whichever Dear ImGui build its user links (the product's or the tests').
    target_link_libraries(imgui_backends PUBLIC imgui_headers d3d11 d3dcompiler dxgi dwmapi gdi32 imm32)
    if(NOT MSVC)
        target_compile_options(imgui_backends PRIVATE -w)
    endif()
endif()
