#include "engine/eigen_library_calls.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "engine/convergence_tally.h"
#include "monitor/monitor_posts.h"
#include "platform/numeric_libraries.h"

const char *Lanczos_whichText(int whichCode) {
  switch (whichCode) {
    case 2:
      return "SA";
    case 3:
      return "LM";
    case 4:
      return "SM";
    case 5:
      return "BE";
    default:
      return "LA";
  }
}

int Lanczos_worklLength(int ncv) { return ncv * (ncv + 8); }

void Lanczos_callSaupd(int *ido, int *n, int *nev, double *tol, double *resid, int *ncv,
                       double *v, int *iparam, int *ipntr, double *workd, double *workl,
                       int *info, int *whichCode) {
  const char *which = Lanczos_whichText(*whichCode);
  const char bmat[] = "G";
  const int ldv = *n;
  const int lworkl = Lanczos_worklLength(*ncv);
  dsaupd_(ido, bmat, n, which, nev, tol, resid, ncv, v, &ldv, iparam, ipntr, workd, workl,
          &lworkl, info, 1, 2);
}

void Lanczos_callSeupd(int *select, double *d, double *z, double *sigma, int *n, int *nev,
                       double *tol, double *resid, int *ncv, double *v, int *iparam, int *ipntr,
                       double *workd, double *workl, int *info, int *whichCode) {
  const char *which = Lanczos_whichText(*whichCode);
  const char bmat[] = "G";
  const char howmny[] = "A";
  const int rvec = 1;
  const int ldv = *n;
  const int ldz = *n;
  const int lworkl = Lanczos_worklLength(*ncv);
  dseupd_(&rvec, howmny, select, d, z, &ldz, sigma, bmat, n, which, nev, tol, resid, ncv, v,
          &ldv, iparam, ipntr, workd, workl, &lworkl, info, 1, 1, 2);
}

// The progress hook. dsaup2, the library's restart loop, calls dsconv right
// after it tests the wanted Ritz values and before it decides whether to stop
// or restart. The hook takes that call, runs the library's own test and hands
// the count it found to the monitor. How it takes the call depends on how the
// library is linked (the build picks one):
// - shared library: the loop calls dsconv_ through its PLT, which binds to
//   this program's exported dsconv_; the library's test is the next
//   definition, found with dlsym;
// - static archive: the loop is linked into the program and the linker
//   renames its call to __wrap_dsconv_ (--wrap=dsconv_); the library's test
//   is __real_dsconv_.
// The hook lives in the same object as the wrappers above, so any program
// that can start an iteration also links it.
int Lanczos_convergenceTests = 0;
int Lanczos_lastConverged = 0;

namespace {

using ConvergenceTest = void (*)(const int *, const double *, const double *, const double *,
                                 int *);

void takeConvergenceTest(ConvergenceTest libraryTest, const int *n, const double *ritz,
                         const double *bounds, const double *tol, int *nconv) {
  libraryTest(n, ritz, bounds, tol, nconv);
  ++Lanczos_convergenceTests;
  Lanczos_lastConverged = *nconv;
  Monitor_reportConverged(nconv);
}

}  // namespace

#if ZENDROVA_ARPACK_STATIC

extern "C" void __real_dsconv_(const int *n, const double *ritz, const double *bounds,
                               const double *tol, int *nconv);

extern "C" void __wrap_dsconv_(const int *n, const double *ritz, const double *bounds,
                               const double *tol, int *nconv) {
  takeConvergenceTest(__real_dsconv_, n, ritz, bounds, tol, nconv);
}

#else

namespace {

ConvergenceTest libraryConvergenceTest() {
  static ConvergenceTest test =
      reinterpret_cast<ConvergenceTest>(dlsym(RTLD_NEXT, "dsconv_"));
  if (test == nullptr) {
    fprintf(stderr, "fatal error : eigen library convergence test dsconv_ not found\n");
    exit(-1);
  }
  return test;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dsconv_(const int *n, const double *ritz,
                                                               const double *bounds,
                                                               const double *tol, int *nconv) {
  takeConvergenceTest(libraryConvergenceTest(), n, ritz, bounds, tol, nconv);
}

#endif

// The handler of illegal arguments. LAPACK and BLAS call xerbla through
// their PLT when a routine is handed an argument it refuses; the library's
// own handler prints its message and stops with status 0, as if the run had
// succeeded. This definition, exported from the program as the progress hook
// is with a shared ARPACK, takes the call: the same message on standard
// error, then status -1.
extern "C" __attribute__((visibility("default"))) void xerbla_(const char *srname,
                                                               const int *info,
                                                               size_t srnameLength) {
  size_t length = srnameLength;
  while (length > 0 && srname[length - 1] == ' ') {
    --length;
  }
  fprintf(stderr, " ** On entry to %.*s parameter number %2d had an illegal value\n",
          static_cast<int>(length), srname, *info);
  exit(-1);
}
