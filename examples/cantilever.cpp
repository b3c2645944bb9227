#include "cantilever.h"

#include <math.h>

#include <algorithm>

namespace {

// Local corner c = ci + 2 cj + 4 ck of a brick, ci, cj, ck in {0, 1}.
const int kCorners = 8;
const int kElementDofs = 24;

struct ElementMatrices {
  double stiffness[kElementDofs][kElementDofs];  // dof 3 c + d
  double mass[kCorners][kCorners];               // the same for each direction
};

// Stiffness and consistent mass of one hx x hy x hz brick. Every brick of
// the grid is the same box, so these are computed once.
void Element_compute(const CantileverModel &model, double hx, double hy, double hz,
                     ElementMatrices *out) {
  const double e = model.youngsModulus, nu = model.poissonRatio;
  const double lambda = e * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double mu = e / (2.0 * (1.0 + nu));
  // Strains in the order xx, yy, zz, yz, xz, xy (engineering shears).
  double d[6][6] = {};
  for (int a = 0; a < 3; a++) {
    for (int b = 0; b < 3; b++) d[a][b] = lambda;
    d[a][a] = lambda + 2.0 * mu;
    d[a + 3][a + 3] = mu;
  }

  for (auto &row : out->stiffness) std::fill(row, row + kElementDofs, 0.0);
  for (auto &row : out->mass) std::fill(row, row + kCorners, 0.0);

  const double g = 1.0 / sqrt(3.0);
  const double detJ = hx * hy * hz / 8.0;  // the Gauss weights are all 1
  for (int gp = 0; gp < 8; gp++) {
    const double xi[3] = {(gp & 1) ? g : -g, (gp & 2) ? g : -g, (gp & 4) ? g : -g};
    double n[kCorners], dn[kCorners][3];
    for (int c = 0; c < kCorners; c++) {
      double s[3], f[3];
      for (int a = 0; a < 3; a++) {
        s[a] = ((c >> a) & 1) ? 1.0 : -1.0;
        f[a] = 0.5 * (1.0 + s[a] * xi[a]);
      }
      n[c] = f[0] * f[1] * f[2];
      dn[c][0] = 0.5 * s[0] * f[1] * f[2] * 2.0 / hx;
      dn[c][1] = 0.5 * s[1] * f[0] * f[2] * 2.0 / hy;
      dn[c][2] = 0.5 * s[2] * f[0] * f[1] * 2.0 / hz;
    }
    double bmat[6][kElementDofs] = {};
    for (int c = 0; c < kCorners; c++) {
      const double nx = dn[c][0], ny = dn[c][1], nz = dn[c][2];
      bmat[0][3 * c + 0] = nx;
      bmat[1][3 * c + 1] = ny;
      bmat[2][3 * c + 2] = nz;
      bmat[3][3 * c + 1] = nz;
      bmat[3][3 * c + 2] = ny;
      bmat[4][3 * c + 0] = nz;
      bmat[4][3 * c + 2] = nx;
      bmat[5][3 * c + 0] = ny;
      bmat[5][3 * c + 1] = nx;
    }
    double db[6][kElementDofs];
    for (int a = 0; a < 6; a++) {
      for (int q = 0; q < kElementDofs; q++) {
        double sum = 0.0;
        for (int b = 0; b < 6; b++) sum += d[a][b] * bmat[b][q];
        db[a][q] = sum;
      }
    }
    for (int p = 0; p < kElementDofs; p++) {
      for (int q = 0; q < kElementDofs; q++) {
        double sum = 0.0;
        for (int a = 0; a < 6; a++) sum += bmat[a][p] * db[a][q];
        out->stiffness[p][q] += sum * detJ;
      }
    }
    for (int c1 = 0; c1 < kCorners; c1++) {
      for (int c2 = 0; c2 < kCorners; c2++) {
        out->mass[c1][c2] += model.density * n[c1] * n[c2] * detJ;
      }
    }
  }
}

bool CantileverModel_isValid(const CantileverModel &model) {
  return model.nx > 0 && model.ny > 0 && model.nz > 0 && model.length > 0.0 && model.width > 0.0 &&
         model.height > 0.0;
}

// Share of a face's area that a node of a row of n equal segments of size h
// carries under bilinear interpolation: h/2 at either end, h inside.
double Segment_share(int index, int n, double h) {
  return (index == 0 || index == n) ? 0.5 * h : h;
}

}  // namespace

int Cantilever_equation(const CantileverModel &model, int i, int j, int k, int direction) {
  const int i0 = model.fixEnd ? 1 : 0;
  if (i < i0 || i > model.nx || j < 0 || j > model.ny || k < 0 || k > model.nz) return -1;
  if (direction < 0 || direction > 2) return -1;
  return 3 * (((i - i0) * (model.ny + 1) + j) * (model.nz + 1) + k) + direction;
}

CantileverProblem Cantilever_build(const CantileverModel &model) {
  CantileverProblem problem;
  if (!CantileverModel_isValid(model)) return problem;
  const int nx = model.nx, ny = model.ny, nz = model.nz;
  const double hx = model.length / nx, hy = model.width / ny, hz = model.height / nz;
  ElementMatrices element;
  Element_compute(model, hx, hy, hz, &element);

  // Couplings that cancel between neighbouring bricks leave rounding noise
  // of this order; it is stored as an exact zero.
  double noise = 0.0;
  for (const auto &row : element.stiffness) {
    for (double v : row) noise = std::max(noise, fabs(v));
  }
  noise *= 1e-12;

  const int i0 = model.fixEnd ? 1 : 0;
  problem.neq = 3 * (nx + 1 - i0) * (ny + 1) * (nz + 1);
  problem.stiffness.reserve(static_cast<size_t>(problem.neq) * 41);
  problem.mass.reserve(static_cast<size_t>(problem.neq) * 14);

  // Node by node in equation order: each node row couples to the up to 27
  // grid neighbours it shares a brick with; an entry's value sums the
  // element matrices of all bricks common to both nodes. Neighbours come in
  // increasing equation order, so the entries come out sorted.
  for (int i = i0; i <= nx; i++) {
    for (int j = 0; j <= ny; j++) {
      for (int k = 0; k <= nz; k++) {
        for (int a = 0; a < 3; a++) {
          const int row = Cantilever_equation(model, i, j, k, a);
          for (int di = -1; di <= 1; di++) {
            for (int dj = -1; dj <= 1; dj++) {
              for (int dk = -1; dk <= 1; dk++) {
                const int ii = i + di, jj = j + dj, kk = k + dk;
                if (Cantilever_equation(model, ii, jj, kk, 0) < 0) continue;
                double kBlock[3] = {0.0, 0.0, 0.0};
                double mEntry = 0.0;
                // Bricks (ex, ey, ez) that hold both nodes.
                for (int ex = std::max({0, i - 1, ii - 1}); ex <= std::min({nx - 1, i, ii}); ex++) {
                  for (int ey = std::max({0, j - 1, jj - 1}); ey <= std::min({ny - 1, j, jj}); ey++) {
                    for (int ez = std::max({0, k - 1, kk - 1}); ez <= std::min({nz - 1, k, kk});
                         ez++) {
                      const int c1 = (i - ex) + 2 * (j - ey) + 4 * (k - ez);
                      const int c2 = (ii - ex) + 2 * (jj - ey) + 4 * (kk - ez);
                      for (int b = 0; b < 3; b++) kBlock[b] += element.stiffness[3 * c1 + a][3 * c2 + b];
                      mEntry += element.mass[c1][c2];
                    }
                  }
                }
                for (int b = 0; b < 3; b++) {
                  const int column = Cantilever_equation(model, ii, jj, kk, b);
                  if (column < row) continue;
                  problem.stiffness.push_back({row, column, fabs(kBlock[b]) <= noise ? 0.0 : kBlock[b]});
                  if (b == a) problem.mass.push_back({row, column, mEntry});
                }
              }
            }
          }
        }
      }
    }
  }

  problem.load.assign(problem.neq, 0.0);
  const double area = model.width * model.height;
  for (int j = 0; j <= ny; j++) {
    for (int k = 0; k <= nz; k++) {
      const double share = Segment_share(j, ny, hy) * Segment_share(k, nz, hz) / area;
      problem.load[Cantilever_equation(model, nx, j, k, 2)] = -model.tipForce * share;
    }
  }
  return problem;
}

double Cantilever_secondMoment(const CantileverModel &model) {
  return model.width * model.height * model.height * model.height / 12.0;
}

double Cantilever_beamTipDeflection(const CantileverModel &model) {
  return model.tipForce * model.length * model.length * model.length /
         (3.0 * model.youngsModulus * Cantilever_secondMoment(model));
}

InpMtx *SparseTriplets_toInpMtx(const std::vector<SparseTriplet> &triplets) {
  const int count = static_cast<int>(triplets.size());
  std::vector<int> rows(count), columns(count);
  std::vector<double> values(count);
  for (int e = 0; e < count; e++) {
    rows[e] = triplets[e].row;
    columns[e] = triplets[e].column;
    values[e] = triplets[e].value;
  }
  InpMtx *mtx = InpMtx_new();
  InpMtx_init(mtx, INPMTX_BY_ROWS, SPOOLES_REAL, count, 0);
  if (count > 0) InpMtx_inputRealTriples(mtx, count, rows.data(), columns.data(), values.data());
  return mtx;
}

DenseMtx *Vector_toDenseMtx(const std::vector<double> &values) {
  const int n = static_cast<int>(values.size());
  DenseMtx *mtx = DenseMtx_new();
  DenseMtx_init(mtx, SPOOLES_REAL, 0, 0, n, 1, 1, n);
  double *entries = DenseMtx_entries(mtx);
  for (int r = 0; r < n; r++) entries[r] = values[r];
  return mtx;
}
