#ifndef ZENDROVA_EXAMPLES_CANTILEVER_H
#define ZENDROVA_EXAMPLES_CANTILEVER_H

#include <vector>

#include "platform/numeric_libraries.h"

// A cantilever beam of nx x ny x nz equal 8-node trilinear bricks over the
// box [0, length] x [0, width] x [0, height], isotropic linear elastic,
// integrated with 2 x 2 x 2 Gauss points. Each node carries the three
// displacements (x, y, z). With fixEnd set, the nodes of the face x = 0 are
// held and left out of the numbering; the free nodes are numbered with x
// slowest, then y, then z, which keeps the bandwidth small. Equation of
// displacement d (0 x, 1 y, 2 z) of grid node (i, j, k):
//   3 * (((i - i0) * (ny + 1) + j) * (nz + 1) + k) + d,  i0 = 1 if fixEnd else 0.

struct CantileverModel {
  int nx = 12, ny = 3, nz = 3;                             // elements per direction
  double length = 1.2, width = 0.1, height = 0.1;         // m
  double youngsModulus = 210e9, poissonRatio = 0.3;       // Pa, -
  double density = 7850.0;                                 // kg/m^3
  double tipForce = 1000.0;   // N, total, acting in -z on the face x = length
  int fixEnd = 1;             // 0: no node held (the brick floats freely)
};

// One stored entry of a sparse matrix, indices counted from 0.
struct SparseTriplet {
  int row;
  int column;
  double value;
};

// The assembled problem. stiffness and mass hold the upper triangle only
// (row <= column), each position once with its contributions summed,
// sorted by row and then column. The stiffness keeps every position of the
// 3 x 3 blocks that couple two nodes of a common element (rounding noise
// where contributions cancel is stored as 0); the mass, which
// couples only like displacements, keeps those alone. load is the tip
// force spread over the end face's nodes as the consistent load of a
// uniform shear traction (it sums to -tipForce in z, 0 in x and y).
struct CantileverProblem {
  int neq = 0;
  std::vector<SparseTriplet> stiffness;
  std::vector<SparseTriplet> mass;
  std::vector<double> load;
};

// Builds the problem; an empty problem (neq 0) for a model with a
// non-positive count or size.
CantileverProblem Cantilever_build(const CantileverModel &model);

// Equation of a grid node's displacement under the model's numbering, or -1
// for a held node or one outside the grid.
int Cantilever_equation(const CantileverModel &model, int i, int j, int k, int direction);

// Second moment of area of the cross-section about the y axis,
// width * height^3 / 12, and the Euler-Bernoulli tip deflection
// tipForce * length^3 / (3 E I) (positive, the beam bends in -z).
double Cantilever_secondMoment(const CantileverModel &model);
double Cantilever_beamTipDeflection(const CantileverModel &model);

// A new real InpMtx holding the triplets by rows (raw storage, entries in
// the given order). The caller frees it with InpMtx_free.
InpMtx *SparseTriplets_toInpMtx(const std::vector<SparseTriplet> &triplets);

// A new real n x 1 DenseMtx (column major: row increment 1, column
// increment n) holding the vector. The caller frees it with DenseMtx_free.
DenseMtx *Vector_toDenseMtx(const std::vector<double> &values);

#endif
