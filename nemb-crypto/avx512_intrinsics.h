// <immintrin.h> for the files compiled for AVX-512. g++ 12 builds the unmasked forms of many
// AVX-512 intrinsics on an "undefined" vector that it then reports as uninitialised (fixed in
// g++ 13); the report is about the header, not our code, so it is silenced for the header only.
// clang does not make the report and does not know the second warning's name.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
