#include "frontend/factorization_structure.h"

#include <stdint.h>

#include "frontend/input_checks.h"
#include "platform/numeric_libraries.h"

namespace {

void placeEquations(const FrontStructure &f, const Lists &lists, std::vector<int> *owner,
                    std::vector<int> *place) {
  owner->assign(static_cast<size_t>(f.neqns), -1);
  place->assign(static_cast<size_t>(f.neqns), -1);
  for (int j = 0; j < f.nfront; ++j) {
    for (int k = 0; k < f.size[j]; ++k) {
      const int v = lists.at(j, static_cast<size_t>(k));
      (*owner)[v] = j;
      (*place)[v] = k;
    }
  }
}

// The front tree: parents above their children, the first-child and
// sibling chains exactly the parent relation, and the fronts numbered in
// post-order (every subtree a run of numbers ending at its root), which
// makes every walk over the tree end and lets an ancestor be told apart
// by its number alone. Fills f.parent and f.subtree.
bool checkTree(FieldReader &w, FrontStructure &f, int root, const Ints &rootField, const Ints &par,
               const Ints &fch, const Ints &sib) {
  const int n = f.nfront;
  std::vector<int> children(static_cast<size_t>(n) + 1, 0);  // the last slot counts the roots
  for (int j = 0; j < n; ++j) {
    const int p = par[j];
    if (p != -1 && (p <= j || p >= n)) {
      return w.fail("front tree: parent out of order", par.offsetOf(j));
    }
    if (fch[j] < -1 || fch[j] >= n) {
      return w.fail("front tree: first child out of range", fch.offsetOf(j));
    }
    if (sib[j] < -1 || sib[j] >= n) {
      return w.fail("front tree: sibling out of range", sib.offsetOf(j));
    }
    ++children[p == -1 ? n : p];
  }
  // Each chain, from the root or from a first child, holds exactly the
  // fronts of that parent, once each, and then ends.
  for (int u = -1; u < n; ++u) {
    int k = (u == -1) ? root : fch[u];
    const size_t first = (u == -1) ? rootField.offset : fch.offsetOf(u);
    const int expected = children[u == -1 ? n : u];
    for (int step = 0; step < expected; ++step) {
      if (k < 0 || k >= n || par[k] != u) {
        return w.fail("front tree: child chain does not match the parents", first);
      }
      k = sib[k];
    }
    if (k != -1) {
      return w.fail("front tree: child chain does not match the parents", first);
    }
  }
  f.parent.resize(static_cast<size_t>(n));
  f.subtree.assign(static_cast<size_t>(n), 1);
  for (int j = 0; j < n; ++j) {
    f.parent[j] = par[j];
    if (par[j] != -1) {
      f.subtree[par[j]] += f.subtree[j];  // j's subtree is complete: its fronts are below j
    }
  }
  for (int j = 0; j < n; ++j) {
    const int p = par[j];
    if (p != -1 && j <= p - f.subtree[p]) {
      return w.fail("front tree: fronts not in post-order", par.offsetOf(j));
    }
  }
  return true;
}

// Whether front a is front j or one of its ancestors (post-order numbering).
bool isAncestorOrSelf(const FrontStructure &f, int a, int j) {
  return a >= j && a - f.subtree[a] < j;
}

// Index lists of the fronts: list J holds at least size[J] distinct
// equations. With `partition`, the first size[J] entries of all the lists
// together are every equation exactly once.
bool checkIndexLists(FieldReader &w, const FrontStructure &f, const std::vector<int> &internal,
                     const Lists &lists, bool partition, const char *what) {
  std::vector<int> stamp(static_cast<size_t>(f.neqns), -1);
  std::vector<char> owned(static_cast<size_t>(f.neqns), 0);
  for (int j = 0; j < f.nfront; ++j) {
    const size_t s = lists.size(j);
    if (s < static_cast<size_t>(internal[j])) {
      return w.fail(what, lists.sizes.offsetOf(j));
    }
    for (size_t k = 0; k < s; ++k) {
      const int v = lists.at(j, k);
      if (v < 0 || v >= f.neqns || stamp[v] == j) {
        return w.fail(what, lists.offsetOf(j, k));
      }
      stamp[v] = j;
      if (partition && k < static_cast<size_t>(internal[j])) {
        if (owned[v]) {
          return w.fail(what, lists.offsetOf(j, k));
        }
        owned[v] = 1;
      }
    }
  }
  // neqns internal entries (their sizes sum to neqns), none twice: all of them.
  return true;
}

// Block adjacency: list J holds distinct fronts K >= J, each J itself or
// one of its ancestors, and starts with J when front J is not empty.
bool checkAdjacency(FieldReader &w, const FrontStructure &f, const Lists &lists, const char *what) {
  std::vector<int> seen(static_cast<size_t>(f.nfront), -1);
  for (int j = 0; j < f.nfront; ++j) {
    const size_t s = lists.size(j);
    if (f.size[j] > 0 && (s == 0 || lists.at(j, 0) != j)) {
      return w.fail(what, s == 0 ? lists.sizes.offsetOf(j) : lists.offsetOf(j, 0));
    }
    for (size_t k = 0; k < s; ++k) {
      const int v = lists.at(j, k);
      if (v < j || v >= f.nfront || !isAncestorOrSelf(f, v, j) || seen[v] == j) {
        return w.fail(what, lists.offsetOf(j, k));
      }
      seen[v] = j;
    }
  }
  return true;
}

// The front matrix header: sizes, entry type and the flags. Fills the
// header's fields of f.
bool checkHeader(FieldReader &w, FrontStructure &f) {
  // The sizes first, as soon as they arrive: a stream that cannot be a
  // factorization is refused at its eighth byte.
  Ints sizes, header;
  if (!w.ints(2, &sizes, "header")) {
    return false;
  }
  f.nfront = sizes[0];
  f.neqns = sizes[1];
  if (f.neqns < 1 || f.neqns > Mode_equationLimit) {
    return w.fail("header: number of equations", sizes.offsetOf(1));
  }
  if (f.nfront < 1 || f.nfront > f.neqns) {
    return w.fail("header: number of fronts", sizes.offsetOf(0));
  }
  if (!w.ints(8, &header, "header")) {
    return w.fail("header", sizes.offset);  // a header cut short is refused where it starts
  }
  header.offset = sizes.offset;  // numbered from the first field
  header.count = 10;
  f.type = header[2];
  f.symmetryflag = header[3];
  f.pivoting = header[4];
  if (f.type != SPOOLES_REAL && f.type != SPOOLES_COMPLEX) {
    return w.fail("header: entry type", header.offsetOf(2));
  }
  if (f.symmetryflag < 0 || f.symmetryflag > SPOOLES_NONSYMMETRIC ||
      (f.symmetryflag == SPOOLES_HERMITIAN && f.type != SPOOLES_COMPLEX)) {
    return w.fail("header: symmetry flag", header.offsetOf(3));
  }
  if (f.pivoting != 0 && f.pivoting != 1) {
    return w.fail("header: pivoting flag", header.offsetOf(4));
  }
  if (header[5] != 0 && header[5] != 1) {
    return w.fail("header: sparsity flag", header.offsetOf(5));
  }
  if (header[6] != FRONTMTX_2D_MODE) {
    return w.fail("header: data mode", header.offsetOf(6));
  }
  for (int i = 7; i < 10; ++i) {
    if (header[i] < 0) {
      return w.fail("header: entry count", header.offsetOf(i));
    }
  }
  return true;
}

// The front tree's sizes, its root and its parent, first-child and sibling
// vectors. Fills f.parent and f.subtree.
bool checkFrontTree(FieldReader &w, FrontStructure &f) {
  // Each size checked as it arrives.
  const int expectedHead[3] = {f.nfront, f.neqns, f.nfront};
  for (const int expected : expectedHead) {
    const size_t at = w.position();
    int32_t size = 0;
    if (!w.int1(&size, "front tree")) {
      return false;
    }
    if (size != expected) {
      return w.fail("front tree: sizes", at);
    }
  }
  Ints rootField;
  if (!w.ints(1, &rootField, "front tree")) {
    return false;
  }
  const int root = rootField[0];
  Ints par, fch, sib;
  const size_t n = static_cast<size_t>(f.nfront);
  if (!w.ints(n, &par, "front tree") || !w.ints(n, &fch, "front tree") ||
      !w.ints(n, &sib, "front tree")) {
    return false;
  }
  return checkTree(w, f, root, rootField, par, fch, sib);
}

// The front tree's weight vectors and its equation-to-front map: internal
// sizes that sum to the equations, boundary sizes >= 0, and every equation
// in a front that has room for it. Fills internal.
bool checkFrontVectors(FieldReader &w, const FrontStructure &f, std::vector<int> *internal) {
  Ints nodwghts, bndwghts, vtxToFront;
  if (!w.vector(f.nfront, &nodwghts, "front tree: internal sizes") ||
      !w.vector(f.nfront, &bndwghts, "front tree: boundary sizes") ||
      !w.vector(f.neqns, &vtxToFront, "front tree: equation fronts")) {
    return false;
  }
  const size_t n = static_cast<size_t>(f.nfront);
  internal->resize(n);
  int64_t sum = 0;
  for (size_t j = 0; j < n; ++j) {
    (*internal)[j] = nodwghts[j];
    if ((*internal)[j] < 0) {
      return w.fail("front tree: internal sizes", nodwghts.offsetOf(j));
    }
    if (bndwghts[j] < 0) {
      return w.fail("front tree: boundary sizes", bndwghts.offsetOf(j));
    }
    sum += (*internal)[j];
  }
  if (sum != f.neqns) {
    return w.fail("front tree: internal sizes", nodwghts.offset);
  }
  std::vector<int> owned(n, 0);
  for (size_t v = 0; v < vtxToFront.count; ++v) {
    const int front = vtxToFront[v];
    if (front < 0 || front >= f.nfront || ++owned[front] > (*internal)[front]) {
      return w.fail("front tree: equation fronts", vtxToFront.offsetOf(v));
    }
  }
  return true;
}

// With pivoting, the fronts as pivoting left them: their sizes, then the
// row lists (nonsymmetric only) and the column lists. Fills f.size,
// f.rows and f.columns.
bool checkPivotedFronts(FieldReader &w, FrontStructure &f, Lists *rowadj, Lists *coladj) {
  const bool nonsym = f.symmetryflag == SPOOLES_NONSYMMETRIC;
  Ints frontsizes;
  if (!w.vector(f.nfront, &frontsizes, "front sizes")) {
    return false;
  }
  const size_t n = static_cast<size_t>(f.nfront);
  f.size.resize(n);
  int64_t total = 0;
  for (size_t j = 0; j < n; ++j) {
    f.size[j] = frontsizes[j];
    if (f.size[j] < 0) {
      return w.fail("front sizes", frontsizes.offsetOf(j));
    }
    total += f.size[j];
  }
  if (total != f.neqns) {
    return w.fail("front sizes", frontsizes.offset);
  }
  if (nonsym) {
    if (!w.lists(f.nfront, f.neqns, rowadj, "front rows") ||
        !checkIndexLists(w, f, f.size, *rowadj, true, "front rows")) {
      return false;
    }
  }
  if (!w.lists(f.nfront, f.neqns, coladj, "front columns") ||
      !checkIndexLists(w, f, f.size, *coladj, true, "front columns")) {
    return false;
  }
  f.columns = coladj;
  f.rows = nonsym ? rowadj : coladj;
  return true;
}

// The block structure: the lower adjacency lists (nonsymmetric only), then
// the upper ones.
bool checkBlockStructure(FieldReader &w, const FrontStructure &f, Lists *lowerblock, Lists *upperblock) {
  if (f.symmetryflag == SPOOLES_NONSYMMETRIC) {
    if (!w.lists(f.nfront, f.nfront, lowerblock, "lower block structure") ||
        !checkAdjacency(w, f, *lowerblock, "lower block structure")) {
      return false;
    }
  }
  return w.lists(f.nfront, f.nfront, upperblock, "upper block structure") &&
         checkAdjacency(w, f, *upperblock, "upper block structure");
}

}  // namespace

bool FactorizationStructure_walkHeader(FieldReader &r, FrontStructure *f) {
  return checkHeader(r, *f);
}

bool FactorizationStructure_walk(FieldReader &r, FrontStructure *f) {
  std::vector<int> internal;
  if (!checkFrontTree(r, *f) || !checkFrontVectors(r, *f, &internal)) {
    return false;
  }
  // The symbolic factorization, and with pivoting the fronts as pivoting left them.
  if (!r.lists(f->nfront, f->neqns, &f->symbfac, "symbolic factorization") ||
      !checkIndexLists(r, *f, internal, f->symbfac, true, "symbolic factorization")) {
    return false;
  }
  if (f->pivoting) {
    if (!checkPivotedFronts(r, *f, &f->rowadj, &f->coladj)) {
      return false;
    }
  } else {
    f->size = internal;
    f->columns = &f->symbfac;
    f->rows = &f->symbfac;
  }
  placeEquations(*f, *f->columns, &f->columnOwner, &f->columnPlace);
  placeEquations(*f, *f->rows, &f->rowOwner, &f->rowPlace);
  return checkBlockStructure(r, *f, &f->lowerblock, &f->upperblock);
}
