// Writes the bundled example problem into a directory: a steel cantilever
// of 12 x 3 x 3 bricks, 1.2 m long with a 0.1 m x 0.1 m section, held at
// x = 0 and loaded at its free end by 1 kN downwards.
//   k.smb, k.sma  stiffness (upper triangle)
//   m.smb         consistent mass (upper triangle)
//   f.dmb         load, one column

#include <stdio.h>

#include <string>

#include "cantilever.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/sparse_file.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_example");
    return 1;
  }
  const std::string directory = argv[1];
  CantileverModel model;  // the defaults are the example
  const CantileverProblem problem = Cantilever_build(model);

  InpMtx *stiffness = SparseTriplets_toInpMtx(problem.stiffness);
  InpMtx *mass = SparseTriplets_toInpMtx(problem.mass);
  DenseMtx *load = Vector_toDenseMtx(problem.load);
  const bool written = InpMtx_writeToSMFile(stiffness, (directory + "/k.smb").c_str()) == 1 &&
                       InpMtx_writeToSMFile(stiffness, (directory + "/k.sma").c_str()) == 1 &&
                       InpMtx_writeToSMFile(mass, (directory + "/m.smb").c_str()) == 1 &&
                       DenseMtx_writeToDMFile(load, (directory + "/f.dmb").c_str(), 0, 0, 0, 0) == 1;
  InpMtx_free(stiffness);
  InpMtx_free(mass);
  DenseMtx_free(load);
  if (!written) return 1;
  printf("cantilever %d x %d x %d bricks: %d equations, %zu stiffness and %zu mass entries\n",
         model.nx, model.ny, model.nz, problem.neq, problem.stiffness.size(), problem.mass.size());
  return 0;
}
