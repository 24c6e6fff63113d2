#pragma once

// What a fuzz target reports when an invariant breaks: the failed condition
// and where, then an abort, which libFuzzer (and the corpus replay) take as
// a crash and keep the input of.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)
