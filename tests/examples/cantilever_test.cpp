// The example cantilever generator, checked against mechanics rather than
// against its own output: rigid-body modes, exact strain energy of a uniform
// strain, positive definiteness, mass totals, load resultant and the beam
// formula for the tip deflection.

#include "cantilever.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/sparse_file.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Full symmetric dense matrix (row major) from upper-triangle triplets.
std::vector<double> denseFromUpper(const std::vector<SparseTriplet> &triplets, int n) {
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  for (const SparseTriplet &t : triplets) {
    a[static_cast<size_t>(t.row) * n + t.column] = t.value;
    a[static_cast<size_t>(t.column) * n + t.row] = t.value;
  }
  return a;
}

std::vector<double> multiply(const std::vector<double> &a, const std::vector<double> &x) {
  const size_t n = x.size();
  std::vector<double> y(n, 0.0);
  for (size_t r = 0; r < n; r++) {
    for (size_t c = 0; c < n; c++) y[r] += a[r * n + c] * x[c];
  }
  return y;
}

double dot(const std::vector<double> &x, const std::vector<double> &y) {
  double s = 0.0;
  for (size_t i = 0; i < x.size(); i++) s += x[i] * y[i];
  return s;
}

double maxAbs(const std::vector<double> &x) {
  double m = 0.0;
  for (double v : x) m = std::max(m, fabs(v));
  return m;
}

// Node displacements given by a function of the node's coordinates.
template <class Field>
std::vector<double> nodalField(const CantileverModel &model, int neq, Field field) {
  std::vector<double> u(neq, 0.0);
  for (int i = 0; i <= model.nx; i++) {
    for (int j = 0; j <= model.ny; j++) {
      for (int k = 0; k <= model.nz; k++) {
        const double x = model.length * i / model.nx, y = model.width * j / model.ny,
                     z = model.height * k / model.nz;
        double value[3];
        field(x, y, z, value);
        for (int d = 0; d < 3; d++) {
          const int eq = Cantilever_equation(model, i, j, k, d);
          if (eq >= 0) u[eq] = value[d];
        }
      }
    }
  }
  return u;
}

// Solves A x = b in place for a symmetric positive definite band matrix
// given by its upper-triangle triplets; returns false when a pivot is not
// positive. Storage: band[r][c - r], 0 <= c - r <= w.
bool bandCholeskySolve(const std::vector<SparseTriplet> &triplets, int n, std::vector<double> *b) {
  int w = 0;
  for (const SparseTriplet &t : triplets) w = std::max(w, t.column - t.row);
  const size_t width = w + 1;
  std::vector<double> band(static_cast<size_t>(n) * width, 0.0);
  for (const SparseTriplet &t : triplets) band[t.row * width + (t.column - t.row)] += t.value;
  // Upper factor U with A = U^T U, overwriting the band.
  for (int r = 0; r < n; r++) {
    double pivot = band[r * width];
    if (!(pivot > 0.0)) return false;
    pivot = sqrt(pivot);
    band[r * width] = pivot;
    const int last = std::min(n - 1, r + w);
    for (int c = r + 1; c <= last; c++) band[r * width + (c - r)] /= pivot;
    for (int c = r + 1; c <= last; c++) {
      const double urc = band[r * width + (c - r)];
      if (urc == 0.0) continue;
      for (int c2 = c; c2 <= last; c2++) band[c * width + (c2 - c)] -= urc * band[r * width + (c2 - r)];
    }
  }
  std::vector<double> &x = *b;
  for (int r = 0; r < n; r++) {  // U^T y = b
    x[r] /= band[r * width];
    const int last = std::min(n - 1, r + w);
    for (int c = r + 1; c <= last; c++) x[c] -= band[r * width + (c - r)] * x[r];
  }
  for (int r = n - 1; r >= 0; r--) {  // U x = y
    const int last = std::min(n - 1, r + w);
    for (int c = r + 1; c <= last; c++) x[r] -= band[r * width + (c - r)] * x[c];
    x[r] /= band[r * width];
  }
  return true;
}

CantileverModel smallModel(int nx, int ny, int nz, int fixEnd) {
  CantileverModel model;
  model.nx = nx;
  model.ny = ny;
  model.nz = nz;
  model.length = 0.3;
  model.width = 0.2;
  model.height = 0.1;
  model.fixEnd = fixEnd;
  return model;
}

}  // namespace

TEST(Cantilever, TripletsAreUpperTriangleSortedAndUnique) {
  for (int fixEnd : {0, 1}) {
    const CantileverModel model = smallModel(3, 2, 2, fixEnd);
    const CantileverProblem p = Cantilever_build(model);
    ASSERT_EQ(p.neq, 3 * (4 - fixEnd) * 3 * 3);
    ASSERT_EQ(static_cast<int>(p.load.size()), p.neq);
    for (const std::vector<SparseTriplet> *list : {&p.stiffness, &p.mass}) {
      std::set<std::pair<int, int>> seen;
      for (size_t e = 0; e < list->size(); e++) {
        const SparseTriplet &t = (*list)[e];
        ASSERT_LE(0, t.row);
        ASSERT_LE(t.row, t.column);
        ASSERT_LT(t.column, p.neq);
        ASSERT_TRUE(seen.insert({t.row, t.column}).second) << t.row << " " << t.column;
        if (e > 0) {
          const SparseTriplet &s = (*list)[e - 1];
          ASSERT_TRUE(s.row < t.row || (s.row == t.row && s.column < t.column));
        }
      }
    }
    // Every diagonal position is present.
    int diagonals = 0;
    for (const SparseTriplet &t : p.stiffness) diagonals += t.row == t.column && t.value > 0.0;
    EXPECT_EQ(diagonals, p.neq);
  }
}

TEST(Cantilever, FreeBrickHasExactlySixRigidBodyModes) {
  const CantileverModel model = smallModel(1, 1, 1, 0);
  const CantileverProblem p = Cantilever_build(model);
  ASSERT_EQ(p.neq, 24);
  std::vector<double> k = denseFromUpper(p.stiffness, p.neq);
  const double scale = maxAbs(k);

  // Three translations and three infinitesimal rotations give no force.
  using Field = void (*)(double, double, double, double *);
  const Field modes[] = {
      [](double, double, double, double *u) { u[0] = 1, u[1] = 0, u[2] = 0; },
      [](double, double, double, double *u) { u[0] = 0, u[1] = 1, u[2] = 0; },
      [](double, double, double, double *u) { u[0] = 0, u[1] = 0, u[2] = 1; },
      [](double, double y, double z, double *u) { u[0] = 0, u[1] = -z, u[2] = y; },
      [](double x, double, double z, double *u) { u[0] = z, u[1] = 0, u[2] = -x; },
      [](double x, double y, double, double *u) { u[0] = -y, u[1] = x, u[2] = 0; },
  };
  for (Field mode : modes) {
    const std::vector<double> f = multiply(k, nodalField(model, p.neq, mode));
    EXPECT_LT(maxAbs(f), 1e-12 * scale);
  }

  // And no other mode is free: exactly six eigenvalues vanish, 18 are positive.
  int n = p.neq, lwork = 3 * 24 * 24, info = 0;
  std::vector<double> w(n), work(lwork);
  LAPACK_dsyev("N", "U", &n, k.data(), &n, w.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  std::sort(w.begin(), w.end());
  for (int e = 0; e < 6; e++) EXPECT_LT(fabs(w[e]), 1e-10 * w[23]) << e;
  for (int e = 6; e < 24; e++) EXPECT_GT(w[e], 1e-3 * w[23]) << e;
}

TEST(Cantilever, UniformStrainStoresTheExactEnergy) {
  // Trilinear bricks reproduce linear fields, so a uniform strain gives the
  // continuum energy density times the volume, and no force at inner nodes.
  const CantileverModel model = smallModel(2, 2, 3, 0);
  const CantileverProblem p = Cantilever_build(model);
  const std::vector<double> k = denseFromUpper(p.stiffness, p.neq);
  const double e = model.youngsModulus, nu = model.poissonRatio;
  const double lambda = e * nu / ((1 + nu) * (1 - 2 * nu)), mu = e / (2 * (1 + nu));
  const double volume = model.length * model.width * model.height;
  const double s = 1e-4;

  // u = (s x, 0, 0): energy (lambda + 2 mu) s^2 V / 2. Shear u = (s y, 0, 0): mu s^2 V / 2.
  struct Case {
    void (*field)(double, double, double, double *);
    double modulus;
  };
  const Case cases[] = {
      {[](double x, double, double, double *u) { u[0] = 1e-4 * x, u[1] = 0, u[2] = 0; },
       lambda + 2 * mu},
      {[](double, double y, double, double *u) { u[0] = 1e-4 * y, u[1] = 0, u[2] = 0; }, mu},
      {[](double, double, double z, double *u) { u[0] = 0, u[1] = 0, u[2] = 1e-4 * z; },
       lambda + 2 * mu},
  };
  for (const Case &c : cases) {
    const std::vector<double> u = nodalField(model, p.neq, c.field);
    const std::vector<double> f = multiply(k, u);
    EXPECT_NEAR(dot(u, f), c.modulus * s * s * volume, 1e-10 * c.modulus * s * s * volume);
    // The inner node (1, 1, 1) and (1, 1, 2) are in equilibrium.
    for (int kk : {1, 2}) {
      for (int d = 0; d < 3; d++) {
        EXPECT_NEAR(f[Cantilever_equation(model, 1, 1, kk, d)], 0.0, 1e-9 * maxAbs(f));
      }
    }
  }
}

TEST(Cantilever, HeldStiffnessIsPositiveDefinite) {
  // A dense Cholesky succeeds on the held beam and fails on the free one.
  for (int fixEnd : {1, 0}) {
    const CantileverModel model = smallModel(2, 1, 2, fixEnd);
    const CantileverProblem p = Cantilever_build(model);
    const int n = p.neq;
    std::vector<double> a = denseFromUpper(p.stiffness, n);
    bool positive = true;
    for (int j = 0; j < n && positive; j++) {
      double d = a[j * n + j];
      for (int q = 0; q < j; q++) d -= a[j * n + q] * a[j * n + q];
      if (!(d > 1e-9 * a[j * n + j])) {
        positive = false;
        break;
      }
      d = sqrt(d);
      a[j * n + j] = d;
      for (int r = j + 1; r < n; r++) {
        double v = a[r * n + j];
        for (int q = 0; q < j; q++) v -= a[r * n + q] * a[j * n + q];
        a[r * n + j] = v / d;
      }
    }
    EXPECT_EQ(positive, fixEnd == 1);
  }
}

TEST(Cantilever, MassSumsToDensityTimesVolumeInEachDirection) {
  const CantileverModel model = smallModel(3, 2, 2, 0);
  const CantileverProblem p = Cantilever_build(model);
  const double expected = model.density * model.length * model.width * model.height;
  double total[3] = {0, 0, 0};
  for (const SparseTriplet &t : p.mass) {
    ASSERT_EQ(t.row % 3, t.column % 3) << "mass couples unlike displacements";
    total[t.row % 3] += (t.row == t.column ? 1.0 : 2.0) * t.value;
  }
  for (double m : total) EXPECT_NEAR(m, expected, 1e-12 * expected);

}

TEST(Cantilever, LoadIsTheTipForceOnTheEndFace) {
  const CantileverModel model = smallModel(3, 2, 4, 1);
  const CantileverProblem p = Cantilever_build(model);
  double sum[3] = {0, 0, 0};
  for (int eq = 0; eq < p.neq; eq++) sum[eq % 3] += p.load[eq];
  EXPECT_EQ(sum[0], 0.0);
  EXPECT_EQ(sum[1], 0.0);
  EXPECT_NEAR(sum[2], -model.tipForce, 1e-12 * model.tipForce);
  // Only end-face nodes are loaded; a corner carries a quarter of an inner node's share.
  for (int j = 0; j <= model.ny; j++) {
    for (int k = 0; k <= model.nz; k++) {
      EXPECT_EQ(p.load[Cantilever_equation(model, model.nx - 1, j, k, 2)], 0.0);
    }
  }
  EXPECT_DOUBLE_EQ(4 * p.load[Cantilever_equation(model, 3, 0, 0, 2)],
                   p.load[Cantilever_equation(model, 3, 1, 1, 2)]);
}

// Mean z displacement of the loaded end face of a held beam under its tip force.
double tipDeflection(const CantileverModel &model) {
  const CantileverProblem p = Cantilever_build(model);
  std::vector<double> u = p.load;
  if (!bandCholeskySolve(p.stiffness, p.neq, &u)) return NAN;
  double tip = 0.0;
  for (int j = 0; j <= model.ny; j++) {
    for (int k = 0; k <= model.nz; k++) tip += u[Cantilever_equation(model, model.nx, j, k, 2)];
  }
  return tip / ((model.ny + 1) * (model.nz + 1));
}

TEST(Cantilever, SlenderTipDeflectionApproachesBeamTheory) {
  // Length 20 times the depth: shear adds a fraction of a percent to the
  // bending deflection. Bricks are too stiff in bending, less so as the mesh
  // is refined, so the deflection grows towards the beam value.
  CantileverModel model;
  model.length = 1.0;
  model.width = 0.05;
  model.height = 0.05;
  model.ny = 2;
  model.nz = 4;
  const double beam = Cantilever_beamTipDeflection(model);
  EXPECT_NEAR(beam, 1000.0 / (3 * 210e9 * (0.05 * 0.05 * 0.05 * 0.05 / 12)), 1e-12 * beam);
  model.nx = 40;
  const double coarse = -tipDeflection(model) / beam;
  model.nx = 160;
  const double fine = -tipDeflection(model) / beam;
  EXPECT_GT(coarse, 0.5);
  EXPECT_LT(coarse, fine);
  EXPECT_GT(fine, 0.95);
  EXPECT_LT(fine, 1.02);
}

TEST(Cantilever, LibraryObjectsHoldTheTripletsAndTheLoad) {
  const CantileverProblem p = Cantilever_build(smallModel(2, 1, 1, 1));
  InpMtx *k = SparseTriplets_toInpMtx(p.stiffness);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->coordType, INPMTX_BY_ROWS);
  EXPECT_EQ(k->inputMode, SPOOLES_REAL);
  ASSERT_EQ(InpMtx_nent(k), static_cast<int>(p.stiffness.size()));
  const int *rows = InpMtx_ivec1(k);
  const int *columns = InpMtx_ivec2(k);
  const double *values = InpMtx_dvec(k);
  for (size_t e = 0; e < p.stiffness.size(); e++) {
    EXPECT_EQ(rows[e], p.stiffness[e].row);
    EXPECT_EQ(columns[e], p.stiffness[e].column);
    EXPECT_EQ(values[e], p.stiffness[e].value);
  }
  InpMtx_free(k);

  DenseMtx *f = Vector_toDenseMtx(p.load);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, SPOOLES_REAL);
  EXPECT_EQ(f->nrow, p.neq);
  EXPECT_EQ(f->ncol, 1);
  EXPECT_EQ(f->inc1, 1);
  EXPECT_EQ(f->inc2, p.neq);
  for (int r = 0; r < p.neq; r++) EXPECT_EQ(DenseMtx_entries(f)[r], p.load[r]);
  DenseMtx_free(f);
}

TEST(Cantilever, InvalidModelGivesAnEmptyProblem) {
  CantileverModel model;
  model.ny = 0;
  EXPECT_EQ(Cantilever_build(model).neq, 0);
  model = CantileverModel();
  model.length = 0.0;
  EXPECT_EQ(Cantilever_build(model).neq, 0);
}

TEST(Cantilever, BundledExampleFilesHoldTheSteelCantilever) {
  // The files that make_example wrote for the default beam, read back.
  const CantileverModel model;
  const CantileverProblem p = Cantilever_build(model);
  ASSERT_EQ(p.neq, 576);
  const std::string dir = std::string(ZENDROVA_SOURCE_DIR) + "/examples/cantilever/";
  struct Case {
    const char *file;
    const std::vector<SparseTriplet> *entries;
    double tolerance;  // the text form keeps five significant digits
  };
  const Case cases[] = {
      {"k.smb", &p.stiffness, 1e-12}, {"k.sma", &p.stiffness, 6e-5}, {"m.smb", &p.mass, 1e-12}};
  for (const Case &c : cases) {
    InpMtx *mtx = InpMtx_new();
    ASSERT_EQ(InpMtx_readFromSMFile(mtx, (dir + c.file).c_str()), 1) << c.file;
    ASSERT_EQ(mtx->inputMode, SPOOLES_REAL);
    ASSERT_EQ(InpMtx_nent(mtx), static_cast<int>(c.entries->size())) << c.file;
    const int *rows = InpMtx_ivec1(mtx);
    const int *columns = InpMtx_ivec2(mtx);
    const double *values = InpMtx_dvec(mtx);
    for (size_t e = 0; e < c.entries->size(); e++) {
      const SparseTriplet &t = (*c.entries)[e];
      ASSERT_EQ(rows[e], t.row) << c.file << " " << e;
      ASSERT_EQ(columns[e], t.column) << c.file << " " << e;
      ASSERT_NEAR(values[e], t.value, c.tolerance * fabs(t.value)) << c.file << " " << e;
    }
    InpMtx_free(mtx);
  }
  DenseMtx *f = DenseMtx_new();
  ASSERT_EQ(DenseMtx_readFromDMFile(f, (dir + "f.dmb").c_str()), 1);
  ASSERT_EQ(f->nrow, p.neq);
  ASSERT_EQ(f->ncol, 1);
  for (int r = 0; r < p.neq; r++) EXPECT_NEAR(DenseMtx_entries(f)[r], p.load[r], 1e-12 * model.tipForce);
  DenseMtx_free(f);
}
