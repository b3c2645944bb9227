#ifndef ZENDROVA_FRONTEND_FACTORIZATION_STRUCTURE_H
#define ZENDROVA_FRONTEND_FACTORIZATION_STRUCTURE_H

#include <vector>

#include "frontend/factorization_fields.h"

// The walk of a factorization file's structure: the front matrix header
// (its sizes, entry type and flags), the front tree (parents above their
// children, the first-child and sibling chains exactly the parent
// relation, every front reached once from the root, post-order), the
// front sizes, every index list within the equations and the internal
// ones a partition of them, and the block adjacency lists (each entry the
// front itself or one of its ancestors). What it finds is what the walk of
// the factor blocks (factorization_blocks.h) checks them against.
struct FrontStructure {
  FrontStructure() = default;
  FrontStructure(const FrontStructure &) = delete;
  FrontStructure &operator=(const FrontStructure &) = delete;

  int nfront = 0;
  int neqns = 0;
  int type = 0;
  int symmetryflag = 0;
  int pivoting = 0;
  std::vector<int> parent;
  std::vector<int> subtree;  // fronts in the subtree of each front, itself included
  std::vector<int> size;     // equations eliminated in each front
  // The symbolic factorization and, with pivoting, the fronts' row lists
  // (nonsymmetric only) and column lists; the block adjacency lists.
  Lists symbfac, rowadj, coladj, lowerblock, upperblock;
  // The row and column indices of each front (the first size[J] its own),
  // and for every equation the front that eliminates it and its place there.
  const Lists *rows = nullptr;
  const Lists *columns = nullptr;
  std::vector<int> rowOwner, rowPlace, columnOwner, columnPlace;
};

// The header alone (the first 40 bytes), its number of equations checked
// first: fills the header's fields of f.
bool FactorizationStructure_walkHeader(FieldReader &r, FrontStructure *f);

// After the header: the front tree to the block adjacency lists. Fills the
// rest of f.
bool FactorizationStructure_walk(FieldReader &r, FrontStructure *f);

#endif
