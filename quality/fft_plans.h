// FFTW's plans of the spectra's real-to-complex transforms. A large transform (from 2^17 points:
// an hour's Welch window at 200 sps and more) is planned by measuring, once on this computer,
// which way of computing it is fastest; what FFTW learns, its wisdom, is kept in the user's
// cache folder, so that every later run starts at once with that plan (twice as fast as the
// estimated one for a window of an hour at 800 sps; measuring it takes some seconds). The file
// is read before the first plan and written through a temporary file renamed into its place; a
// file that is missing, bad or cannot be read only costs the measuring again, and where no
// wisdom can be kept (no cache folder, or one that cannot be written) plans are estimated as
// they always were. FFTW's planner serves one thread at a time: every plan is made and
// destroyed here under one lock, so that any thread may make one.
#pragma once

#include <filesystem>

namespace kuvo::quality {

// A plan (fftw_plan) of the transform of `n` real values at `in` to n / 2 + 1 complex values
// at `out` (fftw_complex*). Measuring writes over both arrays.
void* PlanRealToComplex(int n, double* in, void* out);
void DestroyPlan(void* plan);

// Where the wisdom is kept: $XDG_CACHE_HOME/kuvo/fftw-wisdom, or ~/.cache/kuvo/fftw-wisdom;
// empty when neither names a folder.
std::filesystem::path WisdomFile();

}  // namespace kuvo::quality
