# Builds of their own, each in a build folder of its own:
#  - PALLISOR_SANITIZE=ON: everything with AddressSanitizer and UndefinedBehaviorSanitizer (`make
#    test-sanitize` runs the tests on it). Undefined behaviour stops the program, so a test that meets it
#    fails instead of printing and passing.
#  - PALLISOR_FUZZ=ON, with clang: the libraries with libFuzzer's coverage and both sanitizers, and the fuzz
#    targets in fuzz/ (`make fuzz`).
option(PALLISOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PALLISOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(PALLISOR_SANITIZE OR PALLISOR_FUZZ)
  set(pallisor_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(${pallisor_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${pallisor_sanitizers})
  # The leak check is asked for (PALLISOR_SANITIZE_LEAKS=ON): memory still held when a test's process ends
  # is mostly a test fixture's or Qt's, and CI's run should fail on memory errors and undefined behaviour.
  option(PALLISOR_SANITIZE_LEAKS "Report memory still held when a test's process ends" OFF)
  if(PALLISOR_SANITIZE_LEAKS)
    set(PALLISOR_ASAN_LEAKS "detect_leaks=1")
  else()
    set(PALLISOR_ASAN_LEAKS "detect_leaks=0")
  endif()
  # For every test and the programs it starts: leaks that are Qt's own are not reported, and undefined
  # behaviour is reported with its stack.
  set(PALLISOR_TEST_ENVIRONMENT
    "ASAN_OPTIONS=${PALLISOR_ASAN_LEAKS}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1")
  # Qt is built without frame pointers, so only whole allocation stacks show that a leak is Qt's own. They
  # slow every allocation down (OpenSSL's key generation forty times), so only the tests that meet such a
  # leak take them.
  set(PALLISOR_WHOLE_STACKS "ASAN_OPTIONS=${PALLISOR_ASAN_LEAKS}:fast_unwind_on_malloc=0")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis over the sanitizers' instrumentation reports uninitialised uses that cannot happen.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(PALLISOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PALLISOR_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The warnings gate is GCC's (the main build); clang's own extra warnings are shown but do not stop fuzzing.
  add_compile_options(-Wno-error)
endif()
