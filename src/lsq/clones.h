// The decomposition and the fit are compiled twice, for processors with AVX2 and for any x86-64,
// and the loader picks one at start. The vector lanes only ever hold independent sums and no
// instruction fuses a multiply with an add, so both give the same bits; a build with
// TORVANEW_CLONES off has the plain code alone, and CI holds the two builds to the same bits.
#pragma once

#if defined(TORVANEW_CLONES) && TORVANEW_CLONES && defined(__x86_64__)
#define LSQ_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LSQ_CLONES
#endif
