#ifndef ZENDROVA_ENGINE_LANCZOS_TABLE_H
#define ZENDROVA_ENGINE_LANCZOS_TABLE_H

// The table of listed eigenvalues on standard output (MODE, EIGENVALUE,
// CYCLES [Hz], RESIDUE) and the hand-back of values and vectors to the
// caller, the vectors in the matrices' own row order. Inputs: the iteration
// record after the repair. Nothing here fails.

#include "engine/lanczos_internal.h"

// The header lines of the table.
void LanczosTable_printHeader(void);

// One row: the mode's number, its eigenvalue, the eigenvalue in cycles and
// the residue (the error bound relative to the eigenvalue).
void LanczosTable_printRow(int mode, double eigenvalue, double residue);

// The table of run->found rows, then D and V handed back (the record no
// longer owns them).
void LanczosTable_printAndHandBack(LanczosIteration *run, DenseMtx **eigenvalues,
                                   DenseMtx **eigenvectors);

#endif
