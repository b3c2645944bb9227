#ifndef ZENDROVA_TESTS_SUPPORT_LANCZOS_JUDGE_H
#define ZENDROVA_TESTS_SUPPORT_LANCZOS_JUDGE_H

#include <string>
#include <vector>

#include "support/sparse_reference.h"

// Whole "lanczos" runs judged against the truth of their pencil: what the
// run is to list (from the pencil's finite eigenvalues, computed by the
// test) and each written vector's residual computed from x.dmb.

// A pencil K x = lambda B x of one problem type: B is M for vibration, G
// for buckling, the identity for the simple problem.
struct EigenPencil {
  int type = 1;
  TripletMatrix K;
  TripletMatrix B;             // m.smb for types 1 and 2; not written for type 3
  std::vector<double> finite;  // ascending, each as often as it occurs
};

// A pencil of K positive definite, its finite eigenvalues from the dense
// solve of the reversed pencil B x = mu K x.
EigenPencil EigenPencil_fromDenseSolve(int type, TripletMatrix K, TripletMatrix B);

// The settings of a run that the checks need, from its options as the
// program reads them (each "-X=value"); the program's defaults otherwise.
struct LanczosSettings {
  double lower = 0.0;
  double upper = 1e30;
  int wanted = 4;
  double accuracy = 1e-6;
  int normalisation = 0;
};
LanczosSettings LanczosSettings_of(const std::vector<std::string> &options);
bool LanczosSettings_rangeInForce(const LanczosSettings &s);

// The finite eigenvalues in [lower, upper].
int Lanczos_countInRange(const std::vector<double> &finite, const LanczosSettings &s);

// What the run is to list, ascending: with a range, or with a lower bound
// above 0, the lowest at or above the lower bound (and not above the upper
// one); otherwise those nearest the lower bound on either side. As many as
// wanted and as there are.
std::vector<double> Lanczos_sought(const std::vector<double> &finite, const LanczosSettings &s);

// Runs "lanczos -n=N -t=TYPE options..." over the pencil in a scratch
// directory and checks: status 0, nothing on standard error; with a range,
// the count line; the table, e.dmb and x.dmb hold exactly the eigenpairs
// sought, ascending, each value within max(-w, 1e-6) of the reference and within
// its RESIDUE; each vector's residual meets the run's accuracy and it is
// normalised as -o asks; copies of a repeated value are independent;
// "WARNING : No eigenvalues found in specified range!" and no files where
// nothing is sought. The report is printed when a check failed, and
// returned.
std::string Lanczos_runAndJudge(const EigenPencil &p, const std::vector<std::string> &options);

#endif
