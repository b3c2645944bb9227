/*
 * Tests SolverContext's ordering parameters, its free on cleared or null contexts, and its set-ups
 * from one matrix, from a K and M pencil and from three matrices. Each set-up must leave
 * old-to-new and new-to-old permutations that invert each other, a front tree with one vertex per
 * equation and a symbolic factorization whose front lists hold their own equations in the new
 * numbering. The matrix set-up leaves the caller's matrix unchanged. The pencil set-up leaves K
 * and M renumbered, as chevrons by vectors and, unless nonsymmetric, in the upper triangle.
 * Equations past the largest index any matrix reaches are ordered too.
 */
#include "engine/solver_context.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/three_matrix.h"
#include "support/sparse_reference.h"

namespace {

using Entry = std::tuple<int, int, double, double>;

// The entries of a matrix held by rows, sorted.
std::vector<Entry> entriesOf(InpMtx *mtx) {
  // ivec1 is read as rows and ivec2 as columns, which holds only for by-rows coordinates, so any
  // other type records a failure.
  EXPECT_EQ(mtx->coordType, INPMTX_BY_ROWS);
  const int nent = InpMtx_nent(mtx);
  const int *rows = InpMtx_ivec1(mtx);
  const int *cols = InpMtx_ivec2(mtx);
  const double *values = InpMtx_dvec(mtx);
  std::vector<Entry> entries;
  for (int k = 0; k < nent; ++k) {
    // Complex values are interleaved; real ones get a zero imaginary part, so both kinds compare
    // as the same tuple.
    if (mtx->inputMode == SPOOLES_COMPLEX) {
      entries.emplace_back(rows[k], cols[k], values[2 * k], values[2 * k + 1]);
    } else {
      entries.emplace_back(rows[k], cols[k], values[k], 0.0);
    }
  }
  // Sorting makes the comparison independent of storage order.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The entries that the pencil set-up should leave: renumbered, and for
// symmetry flags 0 and 1 moved above the diagonal (conjugated for 1).
std::vector<Entry> expectedAfterSetup(const TripletMatrix &a, const int *oldToNew, int flag) {
  std::vector<Entry> entries;
  for (const Triplet &t : a.entries) {
    int i = oldToNew[t.row];
    int j = oldToNew[t.col];
    double im = (a.type == SPOOLES_COMPLEX) ? t.im : 0.0;
    // Symmetric and Hermitian set-ups keep only the upper triangle. An entry renumbered to (7, 2),
    // say, is expected at (2, 7), with its imaginary part negated when Hermitian.
    if (flag != SPOOLES_NONSYMMETRIC && i > j) {
      std::swap(i, j);
      if (flag == SPOOLES_HERMITIAN) im = -im;
    }
    entries.emplace_back(i, j, t.re, im);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<Entry> entriesOf(const TripletMatrix &a) {
  std::vector<Entry> entries;
  for (const Triplet &t : a.entries) {
    entries.emplace_back(t.row, t.col, t.re, a.type == SPOOLES_COMPLEX ? t.im : 0.0);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A 5 x 4 grid with couplings on both sides of the diagonal and distinct values.
TripletMatrix gridWithBothTriangles(int type) {
  TripletMatrix a(20, type, SPOOLES_NONSYMMETRIC);
  for (int i = 0; i < a.n; ++i) {
    a.add(i, i, 10.0 + i, 0.0);
    // i % 5 != 4 keeps the below-diagonal coupling inside a line of five, and i + 5 couples to the
    // next line above the diagonal, so both triangles hold entries.
    if (i % 5 != 4) a.add(i + 1, i, -1.0 - 0.01 * i, 0.5 + 0.01 * i);
    if (i + 5 < a.n) a.add(i, i + 5, -2.0 - 0.01 * i, -0.25 - 0.01 * i);
  }
  return a;
}

// ASSERT here leaves only this helper, not the calling test.
void expectInversePermutations(const SolverContext &ctx) {
  ASSERT_EQ(IV_size(ctx.oldToNewIV), ctx.neqns);
  ASSERT_EQ(IV_size(ctx.newToOldIV), ctx.neqns);
  const int *oldToNew = IV_entries(ctx.oldToNewIV);
  const int *newToOld = IV_entries(ctx.newToOldIV);
  for (int i = 0; i < ctx.neqns; ++i) {
    ASSERT_GE(oldToNew[i], 0);
    ASSERT_LT(oldToNew[i], ctx.neqns);
    // Both permutations must be total and must invert each other: each old index maps into
    // 0..neqns-1 and back to itself.
    EXPECT_EQ(newToOld[oldToNew[i]], i);
  }
}

// Every equation, in the new numbering, lies in the sorted list of its own front.
void expectSymbolicFactorizationInNewNumbering(const SolverContext &ctx) {
  const int *vtxToFront = IV_entries(ctx.frontETree->vtxToFrontIV);
  for (int v = 0; v < ctx.neqns; ++v) {
    int size = 0;
    int *list = nullptr;
    // vtxToFront gives the front of each new-numbered vertex, and that front's list must be sorted
    // for the binary search below.
    IVL_listAndSize(ctx.symbfacIVL, vtxToFront[v], &size, &list);
    EXPECT_TRUE(std::is_sorted(list, list + size));
    EXPECT_TRUE(std::binary_search(list, list + size, v)) << v;
  }
}

TEST(OrderingParameters, FollowTheNumberOfEquations) {
  struct Case {
    int neqns, maxdomainsize, maxzeros;
  };
  for (const Case &c : std::vector<Case>{{1, 1, 0},
                                         {63, 1, 0},
                                         {64, 1, 0},
                                         {99, 1, 0},
                                         {100, 1, 1},
                                         {128, 2, 1},
                                         {5000, 78, 50},
                                         {15000, 234, 150}}) {
    // The table fits maxdomainsize = neqns / 64 rounded down but at least 1 (5000 gives 78) and
    // maxzeros = neqns / 100 rounded down (99 gives 0).
    const OrderingParameters p = SolverContext_orderingParameters(c.neqns);
    EXPECT_EQ(p.maxdomainsize, c.maxdomainsize) << c.neqns;
    EXPECT_EQ(p.maxzeros, c.maxzeros) << c.neqns;
    EXPECT_EQ(p.maxsize, 64);
    EXPECT_EQ(p.seed, 10101);
  }
}

TEST(SolverContext, ClearedOrNullContextFreesNothing) {
  SolverContext ctx{};
  EXPECT_EQ(SolverContext_free(&ctx), 0);
  EXPECT_EQ(SolverContext_free(nullptr), 0);
}

TEST(SolverContext, MatrixSetupOrdersWithoutTouchingTheValues) {
  const TripletMatrix a = gridWithBothTriangles(SPOOLES_REAL);
  InpMtx *A = makeInpMtx(a);
  SolverContext ctx{};
  ctx.inpmtxU = reinterpret_cast<InpMtx *>(&ctx);  // stale field: the set-up clears it
  // The matrix set-up returns 1 here, while the pencil set-up below returns 0.
  EXPECT_EQ(SolverContext_setupFromMatrix(&ctx, a.n, SPOOLES_REAL, SPOOLES_NONSYMMETRIC, A), 1);
  EXPECT_EQ(ctx.neqns, a.n);
  EXPECT_EQ(ctx.type, SPOOLES_REAL);
  EXPECT_EQ(ctx.symmetryflag, SPOOLES_NONSYMMETRIC);
  EXPECT_EQ(ctx.pencil, nullptr);
  EXPECT_EQ(ctx.inpmtxU, nullptr);
  EXPECT_EQ(ctx.patchinfo, nullptr);
  ASSERT_NE(ctx.frontmtx, nullptr);
  // The set-up creates the front matrix but leaves it with no fronts.
  EXPECT_EQ(ctx.frontmtx->nfront, 0);
  ASSERT_NE(ctx.mtxmanager, nullptr);
  EXPECT_EQ(ctx.frontETree->nvtx, a.n);
  expectInversePermutations(ctx);
  expectSymbolicFactorizationInNewNumbering(ctx);
  EXPECT_EQ(entriesOf(A), entriesOf(a));  // old numbering, all values
  EXPECT_EQ(SolverContext_free(&ctx), 0);
  InpMtx_free(A);
}

// K and M end renumbered, above the diagonal for flags 0 and 1 (conjugated
// for 1), as chevrons by vectors; they stay the caller's.
TEST(SolverContext, PencilSetupLeavesEveryEntryAtItsRenumberedPlace) {
  for (const int flag : {SPOOLES_SYMMETRIC, SPOOLES_HERMITIAN, SPOOLES_NONSYMMETRIC}) {
    SCOPED_TRACE(flag);
    const TripletMatrix k = gridWithBothTriangles(SPOOLES_COMPLEX);
    TripletMatrix m(k.n, SPOOLES_COMPLEX, flag);
    for (int i = 0; i < k.n; ++i) m.add(i, i, 1.0 + i, 0.0);
    // An entry below the diagonal in M checks that M too is moved up, and conjugated for the
    // Hermitian flag.
    m.add(7, 2, 0.5, 0.125);  // below the diagonal
    InpMtx *K = makeInpMtx(k);
    InpMtx *M = makeInpMtx(m);
    SolverContext ctx{};
    EXPECT_EQ(SolverContext_setupFromPencil(&ctx, k.n, flag, K, M), 0);
    EXPECT_EQ(ctx.type, SPOOLES_COMPLEX);
    EXPECT_EQ(ctx.symmetryflag, flag);
    EXPECT_EQ(ctx.pencil->inpmtxA, K);
    EXPECT_EQ(ctx.pencil->inpmtxB, M);
    EXPECT_EQ(ctx.frontmtx->nfront, 0);
    expectInversePermutations(ctx);
    expectSymbolicFactorizationInNewNumbering(ctx);
    for (InpMtx *mtx : {K, M}) {
      EXPECT_EQ(mtx->coordType, INPMTX_BY_CHEVRONS);
      EXPECT_EQ(mtx->storageMode, INPMTX_BY_VECTORS);
    }
    // The permutation is copied first because the context's free releases it, while K and M stay
    // the caller's and are checked afterwards.
    std::vector<int> oldToNew(IV_entries(ctx.oldToNewIV), IV_entries(ctx.oldToNewIV) + k.n);
    EXPECT_EQ(SolverContext_free(&ctx), 0);

    // Converted back to rows because entriesOf reads only by-rows coordinates.
    InpMtx_changeCoordType(K, INPMTX_BY_ROWS);
    InpMtx_changeCoordType(M, INPMTX_BY_ROWS);
    EXPECT_EQ(entriesOf(K), expectedAfterSetup(k, oldToNew.data(), flag));
    EXPECT_EQ(entriesOf(M), expectedAfterSetup(m, oldToNew.data(), flag));
    InpMtx_free(M);
    InpMtx_free(K);
  }
}

TEST(SolverContext, PencilTypeFollowsKAlone) {
  struct Case {
    int kMode;
    int mMode;  // 0: no M
    int type;
  };
  // The type is that of K: a complex M with a real K still gives real, and an indices-only K gives
  // real.
  for (const Case &c : std::vector<Case>{{SPOOLES_COMPLEX, 0, SPOOLES_COMPLEX},
                                         {SPOOLES_REAL, SPOOLES_COMPLEX, SPOOLES_REAL},
                                         {SPOOLES_REAL, SPOOLES_REAL, SPOOLES_REAL},
                                         {INPMTX_INDICES_ONLY, 0, SPOOLES_REAL}}) {
    SCOPED_TRACE(testing::Message() << c.kMode << " " << c.mMode);
    TripletMatrix k = laplacian1D(10);
    k.type = c.kMode;
    InpMtx *K = makeInpMtx(k);
    InpMtx *M = nullptr;
    // mMode 0 passes no M, which leaves pencil->inpmtxB null.
    if (c.mMode != 0) {
      TripletMatrix m = identity(10);
      m.type = c.mMode;
      M = makeInpMtx(m);
    }
    SolverContext ctx{};
    SolverContext_setupFromPencil(&ctx, 10, SPOOLES_SYMMETRIC, K, M);
    EXPECT_EQ(ctx.type, c.type);
    EXPECT_EQ(ctx.pencil->inpmtxB, M);
    SolverContext_free(&ctx);
    if (M != nullptr) InpMtx_free(M);
    InpMtx_free(K);
  }
}

// The library's adjacency stops at the largest index its matrices reach.
// Whatever that is, every set-up orders all neqns equations: the front tree
// has a vertex for each, the permutations cover them and each lies in its
// front's symbolic factorization.
TEST(SolverContext, EverySetUpOrdersTheEquationsAfterTheLargestIndexToo) {
  const int n = 10;
  // The matrix is built over n - 2 equations and only then widened to n, so its entries never
  // reach the last two.
  TripletMatrix k = laplacian1D(n - 2);  // equations 9 and 10 have no entries
  k.n = n;
  TripletMatrix shortM = identity(n - 3);  // nor 8 in M
  shortM.n = n;
  const TripletMatrix reachingM = identity(n);
  const TripletMatrix noC(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  enum SetUp { matrix, pencilShortM, pencilReachingM, pencilNoM, threeMatrices };
  for (const SetUp setUp : {matrix, pencilShortM, pencilReachingM, pencilNoM, threeMatrices}) {
    SCOPED_TRACE(setUp);
    // Every matrix is rebuilt on each pass because the set-ups change the coordinates and storage
    // of the matrices they are given.
    InpMtx *K = makeInpMtx(k);
    // Only the pencilReachingM case uses an M that reaches index n - 1; the others use the short
    // one.
    InpMtx *M = makeInpMtx(setUp == pencilReachingM ? reachingM : shortM);
    InpMtx *C = makeInpMtx(noC);
    SolverContext ctx{};
    switch (setUp) {
      case matrix:
        SolverContext_setupFromMatrix(&ctx, n, SPOOLES_REAL, SPOOLES_SYMMETRIC, K);
        break;
      case pencilShortM:
      case pencilReachingM:
        SolverContext_setupFromPencil(&ctx, n, SPOOLES_SYMMETRIC, K, M);
        break;
      case pencilNoM:
        SolverContext_setupFromPencil(&ctx, n, SPOOLES_SYMMETRIC, K, nullptr);
        break;
      case threeMatrices:
        SolverContext_setupFromThreeMatrices(&ctx, n, SPOOLES_SYMMETRIC, K, M, C);
        break;
    }
    EXPECT_EQ(ctx.neqns, n);
    // The front tree still has a vertex for every equation, including those no matrix reaches.
    EXPECT_EQ(ctx.frontETree->nvtx, n);
    expectInversePermutations(ctx);
    expectSymbolicFactorizationInNewNumbering(ctx);
    SolverContext_free(&ctx);
    InpMtx_free(C);
    InpMtx_free(M);
    InpMtx_free(K);
  }
}

}  // namespace
