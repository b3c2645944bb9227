/*
 * Prints the found eigenvalues as a table on standard output, then hands the record's D and V to
 * the caller: printAndHandBack prints the header and one row per found mode, reorders V's rows
 * through the solver handle, and clears run->D and run->V.
 */
#include "engine/lanczos_table.h"

#include <math.h>
#include <stdio.h>

#include "platform/exp3_format.h"

namespace {

// 1 / (2 x 3.14159265358): the factor from eigenvalue to cycles of the table.
const double cyclesPerRadian = 0.15915494309239148;

}  // namespace

void LanczosTable_printHeader(void) {
  fprintf(stdout, "\n%-8.8s %16.16s %16.16s %16.16s\n\n", "MODE", "EIGENVALUE", "CYCLES [Hz]",
          "RESIDUE");
}

void LanczosTable_printRow(int mode, double eigenvalue, double residue) {
  // Cycles are sqrt(eigenvalue) / (2 pi): an eigenvalue of 3947.84 prints about 10 Hz.
  fprintf(stdout, "%8.1d %s %s %s\n", mode, Exp3_text(eigenvalue, 16, 6, 1).text,
          Exp3_text(sqrt(eigenvalue) * cyclesPerRadian, 16, 6, 1).text,
          Exp3_text(residue, 16, 6, 1).text);
}

void LanczosTable_printAndHandBack(LanczosIteration *run, DenseMtx **eigenvalues,
                                   DenseMtx **eigenvectors) {
  const double *d = DenseMtx_entries(run->D);
  LanczosTable_printHeader();
  for (int i = 0; i < run->found; ++i) {
    const double lambda = d[i];
    const double bound = run->bounds[i];
    // A zero or NaN eigenvalue prints residue 0 instead of being divided by.
    const double residue = (lambda == 0.0 || isnan(lambda)) ? 0.0 : bound / lambda;
    LanczosTable_printRow(i + 1, lambda, residue);
  }
  fprintf(stdout, "\n");
  fflush(stdout);
  *eigenvalues = run->D;
  SolverHandle_permuteRows(run->handle, run->V, 1);
  *eigenvectors = run->V;
  run->D = nullptr;
  run->V = nullptr;
}
