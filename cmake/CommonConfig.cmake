# One INTERFACE target carries the language standard and the warnings for
# every target of the project.
add_library(pellmar_config INTERFACE)
target_compile_features(pellmar_config INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(pellmar_config INTERFACE -Wall -Wextra)
target_compile_definitions(pellmar_config INTERFACE
  PELLMAR_VERSION="${PROJECT_VERSION}"
  _FILE_OFFSET_BITS=64)

# In a fuzzing build every module carries the coverage instrumentation, so
# the fuzzer sees the paths taken inside the code it drives.
if(PELLMAR_FUZZ)
  target_compile_options(pellmar_config INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(pellmar_config INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(PELLMAR_SANITIZE)
  target_compile_options(pellmar_config INTERFACE -fsanitize=${PELLMAR_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(pellmar_config INTERFACE -fsanitize=${PELLMAR_SANITIZE})
endif()

# pellmar_add_module(NAME SOURCES... DEPENDS libs...): one static library of
# the core, named pellmar_NAME, with src/ as its include root.
function(pellmar_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(pellmar_${name} STATIC ${ARG_SOURCES})
  target_include_directories(pellmar_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pellmar_${name} PUBLIC pellmar_config ${ARG_DEPENDS})
endfunction()

# pellmar_add_test(NAME SOURCES... DEPENDS libs...): one GoogleTest binary
# registered with CTest; every test runs with its own application folder.
function(pellmar_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/system_texts.cpp)
  target_link_libraries(${name} PRIVATE pellmar_config GTest::gtest GTest::gtest_main ${ARG_DEPENDS})
  target_compile_definitions(${name} PRIVATE
    PELLMAR_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PELLMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELLMAR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# pellmar_add_fuzz_target(NAME SOURCES... DEPENDS libs... CORPUS dir): a
# target defining LLVMFuzzerTestOneInput. With PELLMAR_FUZZ (clang) it is a
# libFuzzer binary; otherwise a replay binary that feeds every file of the
# seed corpus once, registered with CTest so CI replays the corpus.
function(pellmar_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pellmar_config ${ARG_DEPENDS})
  if(PELLMAR_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()
