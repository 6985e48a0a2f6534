# Shared compile settings for every target of the project.
include_guard(GLOBAL)

option(VESKA_WERROR "Treat warnings as errors" OFF)
set(VESKA_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")

add_library(veska_defaults INTERFACE)
target_compile_features(veska_defaults INTERFACE cxx_std_20)
target_compile_options(veska_defaults INTERFACE
    -Wall -Wextra -Wpedantic
    # Results must not depend on the instruction set: no fused multiply-add contraction.
    -ffp-contract=off
    # Without this, inline statics become STB_GNU_UNIQUE and the plug-in can never be unloaded.
    -fno-gnu-unique)
if(VESKA_WERROR)
    target_compile_options(veska_defaults INTERFACE -Werror)
endif()
if(VESKA_SANITIZE)
    target_compile_options(veska_defaults INTERFACE -fsanitize=${VESKA_SANITIZE} -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    target_link_options(veska_defaults INTERFACE -fsanitize=${VESKA_SANITIZE})
endif()

# veska_module(NAME <target> [DEPS ...] [SYSTEM_DEPS ...])
# A static, position-independent library from <module>/src with its public headers in include/.
function(veska_module target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    if(srcs)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
            PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC veska_defaults ${ARG_DEPS})
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE veska_defaults ${ARG_DEPS})
    endif()
endfunction()

# veska_tests(<name> SOURCES ... DEPS ...): one GoogleTest binary registered with CTest.
function(veska_tests name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${name} PRIVATE veska_defaults ${ARG_DEPS} GTest::gtest GTest::gmock
        GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "VESKA_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# veska_glob_tests(<prefix> DEPS ...): one test binary per tests/*.cpp file of the current module,
# named <prefix>_<file>, so that a module's test files build and fail independently.
function(veska_glob_tests prefix)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    if(NOT VESKA_BUILD_TESTS)
        return()
    endif()
    file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    foreach(src ${test_srcs})
        get_filename_component(stem ${src} NAME_WE)
        veska_tests(${prefix}_${stem} SOURCES ${src} DEPS ${ARG_DEPS})
        target_include_directories(${prefix}_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
            ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    endforeach()
endfunction()

# veska_clap_plugin(<name> SOURCES ... DEPS ...): a CLAP plug-in <name>.clap built from the
# framework. Only the symbols of veska.version are exported; -fno-gnu-unique (set globally) and
# --no-undefined keep it unloadable and complete; no static library's symbols leak out.
function(veska_clap_plugin name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    file(GLOB exports CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/veska/clap/export/*.cpp)
    add_library(${name} MODULE ${ARG_SOURCES} ${exports})
    target_link_libraries(${name} PRIVATE veska_defaults veska-clap
        ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".clap"
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/veska.version
        -Wl,--no-undefined -Wl,--exclude-libs,ALL)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/veska.version)
endfunction()
