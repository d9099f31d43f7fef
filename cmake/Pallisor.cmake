# One library per folder: every .cpp/.h below the listed folders, found again when files are added.
function(pallisor_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DIRS;PUBLIC;PRIVATE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A folder whose first file has not landed yet: nothing to compile, but callers can already link it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# One QtTest executable per tests/<area>/tst_*.cpp, each registered with CTest as <area>.<name>.
# WRAPPED names tests (tst_x) that run through the WRAPPER script, which sets up what they need (a private
# session bus, say) and then runs the test executable given as its arguments.
function(pallisor_tests area)
  cmake_parse_arguments(ARG "" "WRAPPER" "LIBS;ENV;WRAPPED" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${area}_${test_name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
    # Tests may build QStrings from plain literals; the product code may not.
    target_compile_options(${target} PRIVATE -UQT_NO_CAST_FROM_ASCII)
    if(test_name IN_LIST ARG_WRAPPED)
      add_test(NAME ${area}.${test_name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${area}.${test_name} COMMAND ${target})
    endif()
    set_tests_properties(${area}.${test_name} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PALLISOR_BUILD_DIR=${PROJECT_BINARY_DIR};PALLISOR_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENV};${PALLISOR_TEST_ENVIRONMENT}")
  endforeach()
endfunction()
