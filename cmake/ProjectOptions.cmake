# One options target that every target links: language level, warnings and Qt macros.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
target_compile_options(project_options INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(project_options INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

set(BOXVISOR_SANITIZE "" CACHE STRING "Build with -fsanitize=<value> (address,undefined or thread)")
if(BOXVISOR_SANITIZE)
    target_compile_options(project_options INTERFACE -fsanitize=${BOXVISOR_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(project_options INTERFACE -fsanitize=${BOXVISOR_SANITIZE})
endif()

# A fuzzing build (clang): every library gets the fuzzers' coverage instrumentation and both
# sanitizers, and undefined behaviour stops the run so that libFuzzer keeps the input.
option(BOXVISOR_FUZZ "Build the libFuzzer targets of tools/fuzz (clang only)" OFF)
if(BOXVISOR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(project_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# Rebuilds of several checkouts share one compiler cache when ccache is installed.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
