#ifndef ZENDROVA_FRONTEND_FACTORIZATION_BLOCKS_H
#define ZENDROVA_FRONTEND_FACTORIZATION_BLOCKS_H

#include "frontend/factorization_fields.h"
#include "frontend/factorization_structure.h"

// The walk of the fronts' factor blocks, after the structure they belong
// to: the lower section (nonsymmetric only), the diagonal one with a block
// for every non-empty front, then the upper one. Every block's kind, ids,
// dimensions, index arrays and value count must be consistent with its
// fronts and listed where the block structure says (in the writer's
// order, none twice), its values finite, and the buffer the library makes
// for it within an int.
bool FactorizationBlocks_walk(FieldReader &r, const FrontStructure &f);

#endif
