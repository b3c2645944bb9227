#ifndef ZENDROVA_ENGINE_MIXED_PRODUCT_H
#define ZENDROVA_ENGINE_MIXED_PRODUCT_H

#include "platform/numeric_libraries.h"

// y := y + alpha*A*x for a symmetric A that stores each pair once (an
// off-diagonal entry acts at (i, j) and (j, i)). alpha is (real, imaginary).
// A real A with complex vectors (vectorType SPOOLES_COMPLEX, x and y
// interleaved) is computed here; a complex A with real vectors is a fatal
// error; everything else goes to InpMtx_sym_mmmVector, which takes the
// vectors to be of A's type.
void InpMtx_sym_mmmVectorExt(InpMtx *A, double y[], double alpha[], double x[], int vectorType);

#endif
