#ifndef ZENDROVA_ENGINE_LANCZOS_INTERNAL_H
#define ZENDROVA_ENGINE_LANCZOS_INTERNAL_H

// The records the eigen engine's files share: one run of the library's
// iteration, the operands it works through, a deflation, the pairs a repair
// holds, the scales a check measures against and how a stage failed. Only
// the engine's Lanczos files include this header; callers use
// engine/lanczos_driver.h.

#include <stddef.h>
#include <stdlib.h>

#include <vector>

#include "engine/solver_handle.h"
#include "platform/numeric_libraries.h"

// The IPARAM and IPNTR slots the driver sets or reads, as indices of the C
// arrays: the library's IPARAM(k) is iparam[k - 1].
enum LanczosIparamSlot {
  iparamShifts = 0,         // IPARAM(1): 1, exact shifts
  iparamMaxIterations = 2,  // IPARAM(3): restart iterations at most
  iparamBlockSize = 3,      // IPARAM(4): 1
  iparamConverged = 4,      // IPARAM(5): converged Ritz values, set when the iteration ends
  iparamMode = 6,           // IPARAM(7): 3, shift-invert
};
// An IPNTR value is a position in WORKD or WORKL counted from 1.
enum LanczosIpntrSlot {
  ipntrX = 0,       // IPNTR(1): X of a request, in WORKD
  ipntrY = 1,       // IPNTR(2): Y of a request, in WORKD
  ipntrBX = 2,      // IPNTR(3): B X of request 1, in WORKD
  ipntrRitz = 7,    // IPNTR(8): the NCV Ritz values turned back by the shift, in WORKL
  ipntrBounds = 8,  // IPNTR(9): their NCV error bounds, in WORKL
};

// How a stage ended: without failure, or with the failure whose one line
// the driver prints (see Lanczos_solve).
struct LanczosFailure {
  enum Kind {
    none,
    solve,                // a solve with the factorization failed; code: its result
    exhaustedEigenSolve,  // the dense eigen solve of an exhausted basis failed; code: its INFO
    library,              // the library's post-processing failed; code: its INFO
    reported,             // a failure whose line the iteration report printed (its INFO)
  };
  Kind kind = none;
  int code = 0;
  bool failed() const { return kind != none; }
};

// Eigenpairs taken out of the operator: OP - sum theta_a x_a (B x_a)^T,
// with x_a B-orthonormal eigenvectors of OP (B the inner product's
// operator), has 0 where OP has theta_a and is still self-adjoint in B, so
// an iteration on it seeks the pairs not yet found.
struct Deflation {
  int count = 0;
  std::vector<double> x;      // N x count
  std::vector<double> Bx;     // N x count
  std::vector<double> theta;  // count
};

// One run of the library's iteration: its sizes, the problem it works on
// and the work storage, which the record owns. D and V leave it at the
// hand-back; the rest is released in the clean-up, or by the destructor on
// any other way out.
struct LanczosIteration {
  InpMtx *K = nullptr;
  InpMtx *M = nullptr;
  SolverHandle *handle = nullptr;
  int problemType = 0;
  int N = 0;
  int NEV = 0;
  int NCV = 0;
  int whichCode = 0;
  int extra = 0;  // 1: D has one slot beyond NEV for the extra value
  double lower = 0.0;
  double upper = 0.0;
  double tolerance = 0.0;

  DenseMtx *X = nullptr;
  DenseMtx *Y = nullptr;
  DenseMtx *D = nullptr;
  DenseMtx *V = nullptr;
  DenseMtx *WORKD = nullptr;
  int *SELECT = nullptr;
  double *WORKL = nullptr;
  double *RESID = nullptr;
  int IPARAM[11] = {0};
  int IPNTR[11] = {0};
  int IDO = 0;
  int INFO = 0;
  double startTime = 0.0;
  int found = 0;
  // The error bound of each listed value: in WORKL after the library's
  // post-processing, in computedBounds after a Ritz step or a repair.
  double *bounds = nullptr;
  std::vector<double> computedBounds;
  bool libraryPostProcessed = false;  // WORKL holds the transformed Ritz values
  // V's first basisColumns columns span the iteration's last Krylov space.
  int basisColumns = 0;
  // The eigenvalues the inertias put in the range (0: no range counted).
  int inRange = 0;
  // A search for further pairs: no stage post, no line of its own, and the
  // operator deflated of the pairs already found.
  bool quiet = false;
  const Deflation *deflation = nullptr;
  // The dense solve of the exhausted basis's pairs failed (its INFO): they
  // are to be taken from its purified basis.
  bool exhaustedStepFailed = false;
  int exhaustedStepInfo = 0;
  // The subspace size asked for (-d; 0 or less: none), which the further
  // searches honour too.
  int subspaceRequest = 0;
  // N(lower): the negative pivots of the factorization at the lower bound,
  // taken before any other factorization replaces it.
  int belowLower = 0;
  // The shift of the factorization the handle holds now: lower, or where a
  // count or a repair's nearer shift left it.
  double factoredShift = 0.0;
  // The iteration was left before its end because its shift lies far from
  // the values sought (LanczosRepair_shiftIsFar): nothing was converged or
  // post-processed, and V's columns span its last space.
  bool leftFarShift = false;
  // The repair's count showed values where the run looks that it could not
  // deliver, and its WARNING line said so: with nothing listed the run
  // does not claim that none exist.
  bool warnedMissing = false;
  // What that probe's Ritz step put where the values lie: the Rayleigh
  // quotients of its candidates.
  std::vector<double> farShiftEstimates;

  LanczosIteration() = default;
  LanczosIteration(const LanczosIteration &) = delete;
  LanczosIteration &operator=(const LanczosIteration &) = delete;
  ~LanczosIteration() { release(); }

  // Frees what exists and was not handed back.
  void release() {
    free(SELECT);
    free(WORKL);
    free(RESID);
    SELECT = nullptr;
    WORKL = nullptr;
    RESID = nullptr;
    for (DenseMtx **mtx : {&X, &Y, &WORKD, &D, &V}) {
      if (*mtx != nullptr) {
        DenseMtx_free(*mtx);
        *mtx = nullptr;
      }
    }
  }

  // Element p (counted from 1, as IPNTR gives it) of WORKD.
  double *workd(int slot) { return DenseMtx_entries(WORKD) + IPNTR[slot] - 1; }
  // Element p + i of WORKL for the position p in IPNTR's slot.
  double workl(int slot, int i) const { return WORKL[IPNTR[slot] + i - 1]; }
};

// X's and Y's entries point into WORKD (or any other storage) while the
// operator is applied through them, and back at their own storage, which
// DenseMtx_free releases, as soon as the guard goes: on every way out.
class WorkdViews {
 public:
  WorkdViews(DenseMtx *X, DenseMtx *Y) : X_(X), Y_(Y), ownX_(X->entries), ownY_(Y->entries) {}
  ~WorkdViews() {
    X_->entries = ownX_;
    Y_->entries = ownY_;
  }
  WorkdViews(const WorkdViews &) = delete;
  WorkdViews &operator=(const WorkdViews &) = delete;
  void point(double *x, double *y) {
    X_->entries = x;
    Y_->entries = y;
  }

 private:
  DenseMtx *X_;
  DenseMtx *Y_;
  double *ownX_;
  double *ownY_;
};

// What the pair check asks of every pair, taken once per run.
struct PencilScales {
  double accuracy = 0.0;  // see Eigenpair_accuracy
  double K = 0.0;         // the scales of K and B (Eigenpair_matrixScale)
  double B = 0.0;
  // 1 for each row whose pivot the factorization patched (empty: none).
  std::vector<char> patchedRows;
};

// An eigenpair a repair holds: its vector normalised in the inner product,
// which also makes the pairs held B-orthonormal to each other.
struct HeldPair {
  double lambda = 0.0;
  double bound = 0.0;          // the error bound of the table's residue
  bool boundPending = false;   // the bound is still to be computed: not the library's pair
};

struct HeldPairs {
  int N = 0;
  std::vector<HeldPair> pairs;
  Deflation basis;  // x, B x and theta = 1 / (lambda - lower) of each pair
  // The Rayleigh quotients of candidates that missed the check: where the
  // values lie, roughly (each at least the lowest eigenvalue of a
  // vibration pencil).
  std::vector<double> estimates;

  void add(const HeldPair &pair, const double *x, const double *Bx, double lower) {
    pairs.push_back(pair);
    basis.x.insert(basis.x.end(), x, x + N);
    basis.Bx.insert(basis.Bx.end(), Bx, Bx + N);
    const double gap = pair.lambda - lower;
    basis.theta.push_back(gap != 0.0 ? 1.0 / gap : 0.0);
    basis.count = static_cast<int>(pairs.size());
  }
  const double *x(int a) const { return &basis.x[static_cast<size_t>(a) * N]; }
  const double *Bx(int a) const { return &basis.Bx[static_cast<size_t>(a) * N]; }
};

#endif
