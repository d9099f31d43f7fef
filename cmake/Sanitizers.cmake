# PALLISOR_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own (`make test-sanitize` runs the tests on it). Undefined behaviour stops the program, so a
# test that meets it fails instead of printing and passing.
option(PALLISOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(PALLISOR_SANITIZE)
  set(pallisor_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(${pallisor_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${pallisor_sanitizers})
  # For every test and the programs it starts: leaks that are Qt's own are not reported (which takes whole
  # allocation stacks: Qt is built without frame pointers), and undefined behaviour is reported with its
  # stack.
  set(PALLISOR_ASAN_OPTIONS "fast_unwind_on_malloc=0")
  set(PALLISOR_TEST_ENVIRONMENT
    "ASAN_OPTIONS=${PALLISOR_ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis over the sanitizers' instrumentation reports uninitialised uses that cannot happen.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
