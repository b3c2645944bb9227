#ifndef ZENDROVA_ENGINE_SOLVER_CONTEXT_H
#define ZENDROVA_ENGINE_SOLVER_CONTEXT_H

#include "platform/numeric_libraries.h"

// Everything needed to factor and solve one square sparse problem with
// SPOOLES. Fields in this order; a record cleared to zeros is empty and can
// be freed safely.
struct SolverContext {
  int neqns;          // number of equations
  int type;           // 1 SPOOLES_REAL, 2 SPOOLES_COMPLEX
  int symmetryflag;   // 0 symmetric, 1 Hermitian, 2 nonsymmetric
  Pencil *pencil;     // K + sigma M over the caller's matrices (pencil set-up only)
  ETree *frontETree;  // front tree, new numbering
  IVL *symbfacIVL;    // symbolic factorization, new numbering
  SubMtxManager *mtxmanager;
  FrontMtx *frontmtx;
  IV *oldToNewIV;
  IV *newToOldIV;
  PatchAndGoInfo *patchinfo;  // of the last factorization, or NULL
  InpMtx *inpmtxK;            // three-matrix set-up: the caller's K, M, C
  InpMtx *inpmtxM;
  InpMtx *inpmtxC;
  InpMtx *inpmtxU;            // merged complex pattern, owned by the context
};

// Parameters of the fill-reducing ordering for a problem of neqns equations:
// maxdomainsize neqns / 64 (at least 1), maxzeros neqns * 0.01 truncated,
// maxsize 64, seed 10101.
struct OrderingParameters {
  int maxdomainsize;
  int maxzeros;
  int maxsize;
  int seed;
};
OrderingParameters SolverContext_orderingParameters(int neqns);

// The symmetry flag a set-up works with: a real matrix that is Hermitian
// is symmetric (flag 0); any other flag as given.
int SolverContext_symmetryFor(int type, int symmetryflag);

// Moves the entries below the diagonal of a renumbered matrix to their
// mirrored places above it: unchanged for symmetry flag 0, conjugated for
// flag 1 (complex entries), not at all for flag 2.
void SolverContext_mirrorToUpper(InpMtx *mtx, int symmetryflag);

// Set-ups: clear the whole record first. A's pattern is read in the old
// numbering; the pencil set-up permutes and converts K and M in place.
int SolverContext_setupFromMatrix(SolverContext *ctx, int neqns, int type, int symmetryflag,
                                  InpMtx *A);
int SolverContext_setupFromPencil(SolverContext *ctx, int neqns, int symmetryflag, InpMtx *K,
                                  InpMtx *M);
int SolverContext_free(SolverContext *ctx);

#endif
