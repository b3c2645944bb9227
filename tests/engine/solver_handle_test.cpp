/*
 * Tests that every operation refuses a cleared SolverHandle, or one of any kind but 1, and leaves
 * its arguments unchanged. Both set-ups mark the handle as kind 1, whatever their first int
 * argument.
 */
#include "engine/solver_handle.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/sparse_reference.h"

namespace {

TEST(SolverHandle, ClearedHandleIsRefusedByEveryOperation) {
  SolverHandle handle;
  handle.kind = 1;
  // Clearing resets kind to 0 and nulls the context's pointers, even on a handle that was never
  // initialised.
  SolverHandle_clear(&handle);
  EXPECT_EQ(handle.kind, 0);
  EXPECT_EQ(handle.context.frontmtx, nullptr);
  const std::vector<double> values = {1.0, 2.0, 3.0};
  DenseMtx *mtx = makeDenseMtx(SPOOLES_REAL, 3, 1, values);
  // The refusals differ by call: free, solve and the factorizations return -1, while inertia and
  // row permutation return 0 and leave the matrix as it was.
  EXPECT_EQ(SolverHandle_free(&handle), -1);
  EXPECT_EQ(SolverHandle_inertia(&handle), 0);
  EXPECT_EQ(SolverHandle_permuteRows(&handle, mtx, 0), 0);
  EXPECT_EQ(SolverHandle_permuteRows(&handle, mtx, 1), 0);
  EXPECT_EQ(denseEntries(mtx), values);
  EXPECT_EQ(SolverHandle_solve(&handle, mtx, mtx), -1);
  EXPECT_EQ(SolverHandle_factorPencil(&handle, 0.0, 0.0, 0.0), -1);
  EXPECT_EQ(SolverHandle_factorDynamic(&handle, 1.0, 2.0, 0.0, 0.0), -1);
  EXPECT_EQ(denseEntries(mtx), values);
  // Any kind but 1 is refused alike.
  handle.kind = 2;
  EXPECT_EQ(SolverHandle_factorDynamic(&handle, 1.0, 2.0, 0.0, 0.0), -1);
  EXPECT_EQ(SolverHandle_free(&handle), -1);
  DenseMtx_free(mtx);
}

TEST(SolverHandle, SetupsIgnoreTheirIntAndSetKindOne) {
  for (const int unused : {1, 7, -3}) {
    InpMtx *K = makeInpMtx(laplacian1D(8));
    SolverHandle handle;
    handle.kind = 99;
    // The pencil set-up returns 0 and the three-matrix set-up 1, the same values the context
    // set-ups return.
    EXPECT_EQ(SolverHandle_setupPencil(&handle, unused, 8, SPOOLES_SYMMETRIC, K, nullptr), 0);
    EXPECT_EQ(handle.kind, 1);
    EXPECT_EQ(handle.context.neqns, 8);
    EXPECT_EQ(handle.context.pencil->inpmtxB, nullptr);
    EXPECT_EQ(SolverHandle_free(&handle), 0);
    InpMtx_free(K);

    InpMtx *A = makeInpMtx(laplacian1D(5));
    // An empty M and an empty C still let the three-matrix set-up succeed.
    InpMtx *M = makeInpMtx(TripletMatrix(5, SPOOLES_REAL, SPOOLES_SYMMETRIC));
    InpMtx *C = makeInpMtx(TripletMatrix(5, SPOOLES_REAL, SPOOLES_SYMMETRIC));
    handle.kind = 99;
    EXPECT_EQ(SolverHandle_setupThreeMatrices(&handle, unused, 5, SPOOLES_SYMMETRIC, A, M, C), 1);
    EXPECT_EQ(handle.kind, 1);
    EXPECT_EQ(handle.context.neqns, 5);
    EXPECT_EQ(handle.context.pencil, nullptr);
    EXPECT_EQ(handle.context.inpmtxK, A);
    EXPECT_EQ(SolverHandle_free(&handle), 0);
    InpMtx_free(A);
    InpMtx_free(M);
    InpMtx_free(C);
  }
}

}  // namespace
