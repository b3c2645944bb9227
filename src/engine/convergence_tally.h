#ifndef ZENDROVA_ENGINE_CONVERGENCE_TALLY_H
#define ZENDROVA_ENGINE_CONVERGENCE_TALLY_H

// What the progress hook has seen of the eigen library's restart loop in this
// process, for tests and benchmarks: nothing in the program reads it.
// The number of convergence tests made (one per restart iteration) and the
// converged count of the last one.
extern int Lanczos_convergenceTests;
extern int Lanczos_lastConverged;

#endif
