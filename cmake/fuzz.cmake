# Fuzz targets: each tests/fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput
# for one reader of outside input, beside its seed corpus in
# tests/fuzz/corpus/<name>/ (seeds and every input that has found a fault).
#
# With VELTRANE_FUZZ (a clang++ tree) each becomes a libFuzzer program
# fuzz_<name>, built by the target `fuzz_targets` under AddressSanitizer and
# UndefinedBehaviorSanitizer. In the normal build each becomes a plain program
# that replays its corpus, one ctest test per target, so a regression shows
# without clang.
#
# The clang++ tree builds the tests as well (scripts/fuzz configures it so):
# its target `logic_tests` runs the logic libraries' tests on the very objects
# the fuzz targets are made of. Clang links against the system's libstdc++,
# as Debian's GoogleTest was built.

if(VELTRANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELTRANE_FUZZ needs clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # The functions libFuzzer does not steer by (the file says why). The tree
  # gets the list under a name of its content: ccache does not read the
  # list, and a new name makes it compile again when the list changes.
  set(ignorelist_source ${PROJECT_SOURCE_DIR}/tests/fuzz/coverage_ignorelist.txt)
  file(MD5 ${ignorelist_source} ignorelist_hash)
  set(ignorelist ${PROJECT_BINARY_DIR}/coverage_ignorelist_${ignorelist_hash}.txt)
  configure_file(${ignorelist_source} ${ignorelist} COPYONLY)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                      # Lighter than the default's -O2 -g: a quicker build,
                      # stack traces still with lines.
                      -O1 -gline-tables-only
                      -fsanitize-coverage-ignorelist=${ignorelist})
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_custom_target(fuzz_targets)
endif()

# Test helpers without GoogleTest that the targets use.
if(VELTRANE_FUZZ OR VELTRANE_TESTS)
  add_library(veltrane_fuzz_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/sys_temp_folder.cpp
                                           ${PROJECT_SOURCE_DIR}/tests/support/sys_fake_clock.cpp)
  target_include_directories(veltrane_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(veltrane_fuzz_support PUBLIC veltrane_sys)
endif()

# The replaying main is the same for every target: compiled once.
if(VELTRANE_TESTS AND NOT VELTRANE_FUZZ)
  add_library(veltrane_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
endif()

function(veltrane_fuzz_target NAME)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(source ${PROJECT_SOURCE_DIR}/tests/fuzz/${NAME}_fuzz.cpp)
  if(VELTRANE_FUZZ)
    add_executable(fuzz_${NAME} ${source})
    target_link_options(fuzz_${NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets fuzz_${NAME})
    set(program fuzz_${NAME})
  elseif(VELTRANE_TESTS)
    add_executable(fuzz_replay_${NAME} ${source} $<TARGET_OBJECTS:veltrane_fuzz_replay>)
    add_test(NAME fuzz_replay_${NAME}
             COMMAND fuzz_replay_${NAME} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${NAME})
    set_tests_properties(fuzz_replay_${NAME} PROPERTIES TIMEOUT 300 LABELS fuzz_replay
                         ENVIRONMENT "TMPDIR=${PROJECT_BINARY_DIR}")
    set(program fuzz_replay_${NAME})
  else()
    return()
  endif()
  target_link_libraries(${program} PRIVATE ${F_DEPS} veltrane_fuzz_support)
endfunction()
