#ifndef ZENDROVA_PLATFORM_NUMERIC_LIBRARIES_H
#define ZENDROVA_PLATFORM_NUMERIC_LIBRARIES_H

// The one place where the C and Fortran numerical libraries are declared:
// SPOOLES (sparse direct), LAPACK, ARPACK's Fortran entry points, and the
// xxHash hash functions.

extern "C" {
#include <spooles/SPOOLES.h>
#include <spooles/A2.h>
#include <spooles/ChvManager.h>
#include <spooles/DenseMtx.h>
#include <spooles/ETree.h>
#include <spooles/FrontMtx.h>
#include <spooles/Graph.h>
#include <spooles/IV.h>
#include <spooles/IVL.h>
#include <spooles/InpMtx.h>
#include <spooles/PatchAndGoInfo.h>
#include <spooles/Pencil.h>
#include <spooles/SubMtxManager.h>
#include <spooles/SymbFac.h>
#include <spooles/Utilities.h>
#include <spooles/misc.h>
}

// lapack.h carries its own extern "C" and the hidden string lengths.
#include <lapack.h>

// xxhash.h carries its own extern "C".
#include <xxhash.h>

#include <stddef.h>

// ARPACK's Fortran entry points as the installed gfortran build exports
// them: every argument by address, LOGICAL a 32-bit int (true 1), and the
// length of each CHARACTER argument appended, in order, as a size_t.
extern "C" {
void dsaupd_(int *ido, const char *bmat, const int *n, const char *which, const int *nev,
             const double *tol, double *resid, const int *ncv, double *v, const int *ldv,
             int *iparam, int *ipntr, double *workd, double *workl, const int *lworkl, int *info,
             size_t bmatLength, size_t whichLength);
void dseupd_(const int *rvec, const char *howmny, int *select, double *d, double *z,
             const int *ldz, const double *sigma, const char *bmat, const int *n,
             const char *which, const int *nev, const double *tol, double *resid, const int *ncv,
             double *v, const int *ldv, int *iparam, int *ipntr, double *workd, double *workl,
             const int *lworkl, int *info, size_t howmnyLength, size_t bmatLength,
             size_t whichLength);
// The restart loop's convergence test: nconv = how many of the n Ritz values
// have an error bound within tol relative to their magnitude.
void dsconv_(const int *n, const double *ritz, const double *bounds, const double *tol,
             int *nconv);
// LAPACK's and BLAS's handler of an illegal argument: the routine's name
// (blank-padded, srnameLength characters) and the argument's position.
void xerbla_(const char *srname, const int *info, size_t srnameLength);
}

#endif
