# Shared helpers: every module, test, benchmark and tool goes through these so that
# flags and layout stay uniform.

# lumora_glob_sources(OUT DIR [EXCLUDE names...]) — the folder is the module: every .cpp/.h in it.
function(lumora_glob_sources out dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER files EXCLUDE REGEX "/${ex}$")
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# lumora_add_qtest(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...] [WRAPPER cmd...])
# One QtTest executable registered with CTest. WRAPPER runs the test inside e.g. xvfb-run or a
# D-Bus session with a keyring (see tests/run-with-keyring.sh).
function(lumora_add_qtest)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;WRAPPER" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${ARG_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests/common")
    target_compile_definitions(${ARG_NAME} PRIVATE
        LUMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMORA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
        LUMORA_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_NAME}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QTEST_DISABLE_STACK_DUMP=1;QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
endfunction()

# lumora_add_fuzzer(NAME name SOURCES ... LIBS ...) — libFuzzer target, built only with LUMORA_FUZZ.
function(lumora_add_fuzzer)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT LUMORA_FUZZ)
        return()
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
endfunction()

# lumora_add_module(NAME name DIR dir [EXCLUDE names...] LIBS ...) — one static library per
# folder. A folder that has no sources yet still yields a valid target so that dependents link.
function(lumora_add_module)
    cmake_parse_arguments(ARG "" "NAME;DIR" "EXCLUDE;LIBS" ${ARGN})
    lumora_glob_sources(sources "${ARG_DIR}" EXCLUDE ${ARG_EXCLUDE})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp")
        file(WRITE "${placeholder}" "// ${ARG_NAME} has no sources yet.\n")
        set(sources "${placeholder}")
    endif()
    lumora_glob_sources(all "${ARG_DIR}" EXCLUDE ${ARG_EXCLUDE})
    add_library(${ARG_NAME} STATIC ${sources} ${all})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
endfunction()
