#ifndef ZENDROVA_ENGINE_EIGEN_LIBRARY_CALLS_H
#define ZENDROVA_ENGINE_EIGEN_LIBRARY_CALLS_H

// The two ARPACK routines the Lanczos driver uses, with the arguments the
// system always passes the same way filled in: BMAT "G", leading dimensions
// N, LWORKL = NCV (NCV + 8); for the post-processing RVEC true, HOWMNY "A".
// Every argument is passed by address; arrays are the library's (counted
// from 1 in IPARAM and IPNTR).

// Which-codes: 1 "LA", 2 "SA", 3 "LM", 4 "SM", 5 "BE", any other "LA".
const char *Lanczos_whichText(int whichCode);

// The least WORKL length the library accepts for a subspace of ncv vectors.
int Lanczos_worklLength(int ncv);

// One reverse-communication step of dsaupd.
void Lanczos_callSaupd(int *ido, int *n, int *nev, double *tol, double *resid, int *ncv,
                       double *v, int *iparam, int *ipntr, double *workd, double *workl,
                       int *info, int *whichCode);

// dseupd: eigenvalues into d, eigenvectors into z (may be v itself).
void Lanczos_callSeupd(int *select, double *d, double *z, double *sigma, int *n, int *nev,
                       double *tol, double *resid, int *ncv, double *v, int *iparam, int *ipntr,
                       double *workd, double *workl, int *info, int *whichCode);

#endif
