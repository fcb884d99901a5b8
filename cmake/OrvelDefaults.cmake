# Compile settings shared by every target of the project's own code.

if(ORVEL_SANITIZE AND NOT WIN32)
    set(ORVEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${ORVEL_SANITIZER_FLAGS})
    add_link_options(${ORVEL_SANITIZER_FLAGS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Coverage for the fuzzers in every object they link.
        set(ORVEL_FUZZ ON)
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
endif()

function(orvel_target_defaults target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /utf-8)
        if(ORVEL_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Werror=format-security)
        if(ORVEL_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/include")
    if(WIN32)
        # The system's texts are narrow (code page) or UTF-8 by choice; nothing
        # relies on the UNICODE mapping of Windows names.
        target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
    endif()
endfunction()
