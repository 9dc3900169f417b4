# One function declares every folder of the tree: its library (all .cpp files
# but main.cpp), its program (main.cpp, when present) and its test executable
# (tests/<folder>/*.cpp). New source files are picked up without editing CMake.
# Every program joins the target `programs`, which `make run` builds without
# the tests. A LOGIC folder holds no window code: its tests carry the label `logic` and
# belong to the target `logic_tests`, which the sanitizer builds take alone.
# ALONE names files of the folder that another program needs without the rest:
# they are compiled once, as the object library <NAME>_alone, which the
# folder's library takes in.
# TESTING names files of the folder that only tests use: they are compiled as
# the library <NAME>_testing, which the folder's library does not take in, so
# no program ships them; the tests of every folder with window code (not
# LOGIC) link the window layer's, veltrane_ui_testing.

include(GoogleTest)
add_custom_target(programs)
add_custom_target(logic_tests)

function(veltrane_module)
  cmake_parse_arguments(M "LOGIC" "DIR;NAME;PROGRAM" "DEPS;TEST_DEPS;ALONE;TESTING" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${M_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(M_TESTING)
    list(TRANSFORM M_TESTING PREPEND ${PROJECT_SOURCE_DIR}/${M_DIR}/)
    list(REMOVE_ITEM sources ${M_TESTING})
  endif()
  if(M_ALONE)
    list(TRANSFORM M_ALONE PREPEND ${PROJECT_SOURCE_DIR}/${M_DIR}/)
    list(REMOVE_ITEM sources ${M_ALONE})
    add_library(${M_NAME}_alone OBJECT ${M_ALONE})
    target_link_libraries(${M_NAME}_alone PUBLIC ${M_DEPS})
    list(APPEND sources $<TARGET_OBJECTS:${M_NAME}_alone>)
  endif()
  if(sources)
    add_library(${M_NAME} STATIC ${sources})
    target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  else()
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
  endif()

  if(M_TESTING)
    add_library(${M_NAME}_testing STATIC ${M_TESTING})
    target_link_libraries(${M_NAME}_testing PUBLIC ${M_NAME})
  endif()

  if(M_PROGRAM AND EXISTS ${PROJECT_SOURCE_DIR}/${M_DIR}/main.cpp)
    add_executable(${M_PROGRAM} ${M_DIR}/main.cpp)
    target_link_libraries(${M_PROGRAM} PRIVATE ${M_NAME})
    add_dependencies(programs ${M_PROGRAM})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${M_DIR}/*.cpp)
  if(tests AND VELTRANE_TESTS)
    add_executable(test_${M_NAME} ${tests})
    target_link_libraries(test_${M_NAME} PRIVATE ${M_NAME} veltrane_test_support ${M_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    if(NOT M_LOGIC)
      target_link_libraries(test_${M_NAME} PRIVATE veltrane_ui_testing)
    endif()
    gtest_discover_tests(test_${M_NAME}
                         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 LABELS ${M_NAME})
    if(M_LOGIC)
      add_dependencies(logic_tests test_${M_NAME})
      # gtest_discover_tests cannot pass a second label through; a file ctest
      # reads after the discovered tests gives them both.
      set(label_file ${PROJECT_BINARY_DIR}/test_${M_NAME}_labels.cmake)
      file(WRITE ${label_file}
           "if(test_${M_NAME}_TESTS)\n"
           "  set_tests_properties(\${test_${M_NAME}_TESTS} PROPERTIES LABELS \"${M_NAME};logic\")\n"
           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
    endif()
  endif()
endfunction()
