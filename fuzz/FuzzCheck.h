#pragma once

#include <cstdio>
#include <cstdlib>

// A property the fuzzed code must keep; breaking it is a finding, reported as a crash so the fuzzer saves
// the input that did it.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
