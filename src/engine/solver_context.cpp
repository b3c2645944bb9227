#include "engine/solver_context.h"

#include <stdio.h>

OrderingParameters SolverContext_orderingParameters(int neqns) {
  OrderingParameters params;
  params.maxdomainsize = neqns / 64;
  if (params.maxdomainsize == 0) {
    params.maxdomainsize = 1;
  }
  params.maxzeros = static_cast<int>(neqns * 0.01);
  params.maxsize = 64;
  params.seed = 10101;
  return params;
}

namespace {

// The library's full adjacency has one list per equation up to the
// largest index its matrices reach, each list holding its own equation.
// Equations after that one have no entries: each gets the list the library
// gives an equation without entries before it, the equation alone, so that
// the graph has a vertex for every one of the neqns equations.
IVL *adjacencyOverAllEquations(int neqns, IVL *adjacency) {
  if (adjacency == NULL) {
    adjacency = IVL_new();
    IVL_init1(adjacency, IVL_CHUNKED, 0);
  }
  const int reached = IVL_nlist(adjacency);
  if (reached < neqns) {
    IVL_setNlist(adjacency, neqns);
    for (int v = reached; v < neqns; ++v) {
      IVL_setList(adjacency, v, 1, &v);
    }
  }
  return adjacency;
}

// A unit-weight graph over neqns vertices that takes over the adjacency.
Graph *graphFromAdjacency(int neqns, IVL *adjacency) {
  adjacency = adjacencyOverAllEquations(neqns, adjacency);
  Graph *graph = Graph_new();
  const int nedges = IVL_tsize(adjacency);
  Graph_init2(graph, 0, neqns, 0, nedges, neqns, nedges, adjacency, NULL, NULL);
  return graph;
}

ETree *orderGraph(Graph *graph, int neqns) {
  const OrderingParameters params = SolverContext_orderingParameters(neqns);
  return orderViaBestOfNDandMS(graph, params.maxdomainsize, params.maxzeros, params.maxsize,
                               params.seed, 0, stdout);
}

void makePermutations(SolverContext *ctx) {
  ctx->oldToNewIV = ETree_oldToNewVtxPerm(ctx->frontETree);
  ctx->newToOldIV = ETree_newToOldVtxPerm(ctx->frontETree);
}

void makeEmptyFactorization(SolverContext *ctx) {
  ctx->frontmtx = FrontMtx_new();
  ctx->mtxmanager = SubMtxManager_new();
  SubMtxManager_init(ctx->mtxmanager, NO_LOCK, 0);
}

}  // namespace

int SolverContext_symmetryFor(int type, int symmetryflag) {
  return type == SPOOLES_REAL && symmetryflag == SPOOLES_HERMITIAN ? SPOOLES_SYMMETRIC
                                                                   : symmetryflag;
}

void SolverContext_mirrorToUpper(InpMtx *mtx, int symmetryflag) {
  if (symmetryflag == SPOOLES_SYMMETRIC) {
    InpMtx_mapToUpperTriangle(mtx);
  } else if (symmetryflag == SPOOLES_HERMITIAN) {
    // a_ji = conj(a_ij): an entry from below the diagonal is conjugated as
    // it moves; real entries are their own conjugates.
    if (mtx->inputMode == SPOOLES_COMPLEX) {
      InpMtx_mapToUpperTriangleH(mtx);
    } else {
      InpMtx_mapToUpperTriangle(mtx);
    }
  }
}

int SolverContext_setupFromMatrix(SolverContext *ctx, int neqns, int type, int symmetryflag,
                                  InpMtx *A) {
  *ctx = SolverContext{};
  ctx->neqns = neqns;
  ctx->type = type;
  ctx->symmetryflag = SolverContext_symmetryFor(type, symmetryflag);

  Graph *graph = graphFromAdjacency(neqns, InpMtx_fullAdjacency(A));
  ctx->frontETree = orderGraph(graph, neqns);
  ctx->symbfacIVL = SymbFac_initFromGraph(ctx->frontETree, graph);
  makePermutations(ctx);
  IVL_overwrite(ctx->symbfacIVL, ctx->oldToNewIV);
  IVL_sortUp(ctx->symbfacIVL);
  ETree_permuteVertices(ctx->frontETree, ctx->oldToNewIV);
  Graph_free(graph);

  makeEmptyFactorization(ctx);
  return 1;
}

int SolverContext_setupFromPencil(SolverContext *ctx, int neqns, int symmetryflag, InpMtx *K,
                                  InpMtx *M) {
  *ctx = SolverContext{};
  ctx->neqns = neqns;
  ctx->type = (K->inputMode == SPOOLES_COMPLEX) ? SPOOLES_COMPLEX : SPOOLES_REAL;
  ctx->symmetryflag = SolverContext_symmetryFor(ctx->type, symmetryflag);

  // A non-zero sigma makes the adjacency the union of both patterns.
  double sigma[2] = {1.0, 0.0};
  ctx->pencil = Pencil_new();
  Pencil_setDefaultFields(ctx->pencil);
  Pencil_init(ctx->pencil, ctx->type, ctx->symmetryflag, K, sigma, M);

  Graph *graph = graphFromAdjacency(neqns, Pencil_fullAdjacency(ctx->pencil));
  ctx->frontETree = orderGraph(graph, neqns);
  makePermutations(ctx);
  ETree_permuteVertices(ctx->frontETree, ctx->oldToNewIV);

  Pencil_permute(ctx->pencil, ctx->oldToNewIV, ctx->oldToNewIV);
  if (ctx->symmetryflag == SPOOLES_SYMMETRIC) {
    Pencil_mapToUpperTriangle(ctx->pencil);
  } else if (ctx->symmetryflag == SPOOLES_HERMITIAN) {
    // The library has no conjugating form for a pencil: each matrix on its own.
    SolverContext_mirrorToUpper(K, ctx->symmetryflag);
    if (M != NULL) {
      SolverContext_mirrorToUpper(M, ctx->symmetryflag);
    }
  }
  Pencil_changeCoordType(ctx->pencil, INPMTX_BY_CHEVRONS);
  Pencil_changeStorageMode(ctx->pencil, INPMTX_BY_VECTORS);
  ctx->symbfacIVL = SymbFac_initFromPencil(ctx->frontETree, ctx->pencil);

  makeEmptyFactorization(ctx);
  Graph_free(graph);
  return 0;
}

int SolverContext_free(SolverContext *ctx) {
  if (ctx == NULL) {
    return 0;
  }
  if (ctx->pencil != NULL) {
    // The matrices are the caller's: the pencil shell alone goes.
    ctx->pencil->inpmtxA = NULL;
    ctx->pencil->inpmtxB = NULL;
    Pencil_free(ctx->pencil);
  }
  if (ctx->symbfacIVL != NULL) {
    IVL_free(ctx->symbfacIVL);
  }
  if (ctx->frontmtx != NULL) {
    // A front matrix read from a file holds a front tree and a symbolic
    // factorization of its own, which the library's free leaves behind.
    FrontMtx *frontmtx = ctx->frontmtx;
    ETree *ownTree = (frontmtx->frontETree != ctx->frontETree) ? frontmtx->frontETree : NULL;
    IVL *ownSymbfac = (frontmtx->symbfacIVL != ctx->symbfacIVL) ? frontmtx->symbfacIVL : NULL;
    FrontMtx_free(frontmtx);
    if (ownTree != NULL) {
      ETree_free(ownTree);
    }
    if (ownSymbfac != NULL) {
      IVL_free(ownSymbfac);
    }
  }
  if (ctx->frontETree != NULL) {
    ETree_free(ctx->frontETree);
  }
  if (ctx->mtxmanager != NULL) {
    SubMtxManager_free(ctx->mtxmanager);
  }
  if (ctx->oldToNewIV != NULL) {
    IV_free(ctx->oldToNewIV);
  }
  if (ctx->newToOldIV != NULL) {
    IV_free(ctx->newToOldIV);
  }
  if (ctx->patchinfo != NULL) {
    PatchAndGoInfo_free(ctx->patchinfo);
  }
  if (ctx->inpmtxU != NULL) {
    InpMtx_free(ctx->inpmtxU);
  }
  return 0;
}
