#include "frontend/factorization_walk.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "frontend/input_checks.h"
#include "platform/numeric_libraries.h"

namespace {

const size_t blockHeaderInts = 7;

// A run of native int32 values of the file, read where the bytes are now
// (a stream's bytes may move as more of them arrive).
struct Ints {
  const FactorizationBytes *in = nullptr;
  size_t count = 0;
  size_t offset = 0;  // of the first value in the file
  int32_t operator[](size_t k) const {
    int32_t v;
    memcpy(&v, in->data + offset + 4 * k, 4);
    return v;
  }
  size_t offsetOf(size_t k) const { return offset + 4 * k; }
};

// A list of lists as the library stores it: the sizes, then the entries
// of every list one after the other.
struct Lists {
  Ints sizes;
  Ints entries;
  std::vector<size_t> start;  // of each list in entries, and the total at the end
  size_t size(int j) const { return start[j + 1] - start[j]; }
  int32_t at(int j, size_t k) const { return entries[start[j] + k]; }
  size_t offsetOf(int j, size_t k) const { return entries.offsetOf(start[j] + k); }
};

// The walk's state. Every reader method returns false after recording the
// first problem; the caller then stops.
class Walker {
 public:
  explicit Walker(FactorizationBytes *in) : in_(in) {}

  bool fail(const char *problem, size_t offset) {
    result.problem = problem;
    result.offset = offset;
    return false;
  }

  size_t position() const { return pos_; }

  // Whether the file holds `bytes` more bytes from the current position;
  // a stream is read on until it does, or ends.
  bool have(uint64_t bytes) {
    const size_t held = in_->size - pos_;
    return bytes <= held ||
           (in_->more != nullptr && bytes <= SIZE_MAX - pos_ && in_->more(in_, pos_ + bytes));
  }

  // count int32 values at the current position, if the file holds them.
  bool ints(size_t count, Ints *out, const char *what) {
    if (count > SIZE_MAX / 8 || !have(4 * static_cast<uint64_t>(count))) {
      return fail(what, pos_);
    }
    out->in = in_;
    out->count = count;
    out->offset = pos_;
    pos_ += 4 * count;
    return true;
  }

  bool int1(int32_t *value, const char *what) {
    Ints one;
    if (!ints(1, &one, what)) {
      return false;
    }
    *value = one[0];
    return true;
  }

  // count doubles, skipped: values cannot be checked by structure.
  bool doubles(int64_t count, const char *what) {
    if (count < 0 || count > INT64_MAX / 8 || !have(8 * static_cast<uint64_t>(count))) {
      return fail(what, pos_);
    }
    pos_ += 8 * static_cast<size_t>(count);
    return true;
  }

  // An integer vector record of exactly `size` entries.
  bool vector(int size, Ints *out, const char *what) {
    int32_t stored = 0;
    const size_t at = pos_;
    if (!int1(&stored, what)) {
      return false;
    }
    if (stored != size) {
      return fail(what, at);
    }
    return ints(static_cast<size_t>(size), out, what);
  }

  // A list-of-lists record of exactly nlist lists, each of a size from 0
  // to longest, stored in the one kind the system writes (chunked, type 1)
  // with its total size given. Each size is checked before the entries it
  // announces are looked for.
  bool lists(int nlist, int longest, Lists *out, const char *what) {
    Ints head;
    if (!ints(3, &head, what)) {
      return false;
    }
    if (head[0] != 1 || head[1] != nlist || head[2] < 0) {
      return fail(what, head.offset);
    }
    if (!ints(static_cast<size_t>(nlist), &out->sizes, what)) {
      return false;
    }
    out->start.assign(static_cast<size_t>(nlist) + 1, 0);
    uint64_t total = 0;
    for (int j = 0; j < nlist; ++j) {
      const int32_t s = out->sizes[j];
      if (s < 0 || s > longest) {
        return fail(what, out->sizes.offsetOf(j));
      }
      total += static_cast<uint64_t>(s);
      out->start[j + 1] = static_cast<size_t>(total);
      if (!have(4 * total)) {
        return fail(what, out->sizes.offsetOf(j));
      }
    }
    if (total != static_cast<uint64_t>(head[2])) {
      return fail(what, head.offsetOf(2));
    }
    return ints(static_cast<size_t>(total), &out->entries, what);
  }

  FactorizationWalk result;

 private:
  FactorizationBytes *in_;
  size_t pos_ = 0;
};

// Everything the block checks need to know about the fronts.
struct Fronts {
  int nfront = 0;
  int neqns = 0;
  int type = 0;
  int symmetryflag = 0;
  int pivoting = 0;
  std::vector<int> parent;
  std::vector<int> subtree;  // fronts in the subtree of each front, itself included
  std::vector<int> size;     // equations eliminated in each front
  // The row and column indices of each front (the first size[J] its own),
  // and for every equation the front that eliminates it and its place there.
  const Lists *rows = nullptr;
  const Lists *columns = nullptr;
  std::vector<int> rowOwner, rowPlace, columnOwner, columnPlace;
};

void placeEquations(const Fronts &f, const Lists &lists, std::vector<int> *owner,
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

// For one front J at a time, the places inside each front K of the
// equations of J's list (past its own) that K eliminates, in the order of
// J's list: the indices an off-diagonal block between J and K must hold.
class Boundary {
 public:
  Boundary(const Fronts &f, const Lists *lists, const std::vector<int> *owner,
           const std::vector<int> *place)
      : f_(f), lists_(lists), owner_(owner), place_(place),
        front_(static_cast<size_t>(f.nfront), -1), started_(static_cast<size_t>(f.nfront), -1),
        count_(static_cast<size_t>(f.nfront), 0), start_(static_cast<size_t>(f.nfront), 0),
        next_(static_cast<size_t>(f.nfront), 0) {}

  // Whether ind holds exactly the places of the equations front k takes
  // from front j.
  bool matches(int j, int k, const Ints &ind) {
    if (j != current_) {
      group(j);
    }
    if (front_[k] != j || static_cast<size_t>(count_[k]) != ind.count) {
      return false;
    }
    for (size_t i = 0; i < ind.count; ++i) {
      if (ind[i] != places_[static_cast<size_t>(start_[k]) + i]) {
        return false;
      }
    }
    return true;
  }

 private:
  // Sorts the places of j's boundary by their front, stably.
  void group(int j) {
    current_ = j;
    const Lists &l = *lists_;
    const size_t first = static_cast<size_t>(f_.size[j]);
    const size_t end = l.size(j);
    for (size_t i = first; i < end; ++i) {
      const int k = (*owner_)[l.at(j, i)];
      if (front_[k] != j) {
        front_[k] = j;
        count_[k] = 0;
      }
      ++count_[k];
    }
    places_.resize(end - first);
    int offset = 0;
    for (size_t i = first; i < end; ++i) {
      const int k = (*owner_)[l.at(j, i)];
      if (started_[k] != j) {
        started_[k] = j;
        start_[k] = offset;
        next_[k] = offset;
        offset += count_[k];
      }
    }
    for (size_t i = first; i < end; ++i) {
      const int v = l.at(j, i);
      places_[static_cast<size_t>(next_[(*owner_)[v]]++)] = (*place_)[v];
    }
  }

  const Fronts &f_;
  const Lists *lists_;
  const std::vector<int> *owner_;
  const std::vector<int> *place_;
  int current_ = -1;
  // By front k, valid for the current j when front_[k] (counts) and
  // started_[k] (places) are j.
  std::vector<int> front_, started_, count_, start_, next_;
  std::vector<int> places_;
};

// The front tree: parents above their children, the first-child and
// sibling chains exactly the parent relation, and the fronts numbered in
// post-order (every subtree a run of numbers ending at its root), which
// makes every walk over the tree end and lets an ancestor be told apart
// by its number alone. Fills f.parent and f.subtree.
bool checkTree(Walker &w, Fronts &f, int root, const Ints &rootField, const Ints &par,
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
bool isAncestorOrSelf(const Fronts &f, int a, int j) {
  return a >= j && a - f.subtree[a] < j;
}

// Index lists of the fronts: list J holds at least size[J] distinct
// equations. With `partition`, the first size[J] entries of all the lists
// together are every equation exactly once.
bool checkIndexLists(Walker &w, const Fronts &f, const std::vector<int> &internal,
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
bool checkAdjacency(Walker &w, const Fronts &f, const Lists &lists, const char *what) {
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

// Where a section of blocks has got to in its adjacency lists. The writer
// goes through the fronts J in order and, for each, through list J in
// order, writing the blocks that exist; a block out of that order (or
// twice, or not in the lists) is refused.
struct BlockCursor {
  int j = -1;
  size_t next = 0;
  // Takes block (j, k); false when it is not further on in list j.
  bool take(const Lists &lists, int bj, int k) {
    if (bj < j) {
      return false;
    }
    if (bj > j) {
      j = bj;
      next = 0;
    }
    while (next < lists.size(j) && lists.at(j, next) != k) {
      ++next;
    }
    if (next == lists.size(j)) {
      return false;
    }
    ++next;
    return true;
  }
};

// firstloc and size of every row (or column) i of a triangular block of
// order n: the entries lie strictly before position i, and there are nent.
bool checkTriangle(Walker &w, int n, int nent, const char *what) {
  Ints firstlocs, sizes;
  if (!w.ints(static_cast<size_t>(n), &firstlocs, what) ||
      !w.ints(static_cast<size_t>(n), &sizes, what)) {
    return false;
  }
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t first = firstlocs[i];
    const int64_t count = sizes[i];
    if (first < 0 || count < 0 || first + count > i) {
      return w.fail(what, sizes.offsetOf(i));
    }
    total += count;
  }
  if (total != nent) {
    return w.fail(what, sizes.offset);
  }
  return true;
}

bool checkIdentity(Walker &w, const Ints &ind, const char *what) {
  for (size_t i = 0; i < ind.count; ++i) {
    if (ind[i] != static_cast<int32_t>(i)) {
      return w.fail(what, ind.offsetOf(i));
    }
  }
  return true;
}

bool checkEquations(Walker &w, const Ints &ind, int neqns, const char *what) {
  for (size_t i = 0; i < ind.count; ++i) {
    if (ind[i] < 0 || ind[i] >= neqns) {
      return w.fail(what, ind.offsetOf(i));
    }
  }
  return true;
}

enum class Section { Lower, Diagonal, Upper };

struct BlockSections {
  const Lists *lower = nullptr;
  const Lists *upper = nullptr;
  Boundary *rows = nullptr;     // of the lower blocks
  Boundary *columns = nullptr;  // of the upper blocks
  BlockCursor lowerCursor, upperCursor;
  int lastDiagonal = -1;
  std::vector<char> hasDiagonal;
};

// The block's header: its entry type, its dimensions, and its ids, which
// name front J (its own) and front K (the other one, K >= J). A diagonal
// block comes after the last one, an off-diagonal block where the block
// structure lists it.
bool checkBlockHeader(Walker &w, const Fronts &f, BlockSections &b, Section section, Ints *head,
                      int *j, int *k) {
  if (!w.ints(blockHeaderInts, head, "factor block")) {
    return false;
  }
  const Ints &h = *head;
  const int type = h[0], rowid = h[2], colid = h[3];
  const int nrow = h[4], ncol = h[5], nent = h[6];
  if (type != f.type) {
    return w.fail("factor block: entry type", h.offsetOf(0));
  }
  // No block is larger than the equations, whose count bounds every front.
  if (nrow < 1 || ncol < 1 || nent < 0 || nrow > f.neqns || ncol > f.neqns) {
    return w.fail("factor block: dimensions", h.offsetOf(4));
  }
  switch (section) {
    case Section::Lower:
      *j = colid;
      *k = rowid;
      break;
    case Section::Diagonal:
    case Section::Upper:
      *j = rowid;
      *k = colid;
      break;
  }
  if (*j < 0 || *j >= f.nfront || *k < *j || *k >= f.nfront) {
    return w.fail("factor block: ids", h.offsetOf(2));
  }
  if (section == Section::Diagonal) {
    if (rowid != colid || *j <= b.lastDiagonal) {
      return w.fail("factor block: ids", h.offsetOf(2));
    }
    b.lastDiagonal = *j;
    b.hasDiagonal[*j] = 1;
    return true;
  }
  const bool listed = section == Section::Lower ? b.lowerCursor.take(*b.lower, *j, *k)
                                                : b.upperCursor.take(*b.upper, *j, *k);
  if (!listed) {
    return w.fail("factor block: not in the block structure", h.offsetOf(2));
  }
  return true;
}

// A block inside front J: sj rows and sj columns, each index an equation.
bool checkOwnIndices(Walker &w, const Fronts &f, const Ints &head, int sj, const Ints &rowind,
                     const Ints &colind) {
  if (head[4] != sj || head[5] != sj) {
    return w.fail("factor block: dimensions", head.offsetOf(4));
  }
  return checkEquations(w, rowind, f.neqns, "factor block") &&
         checkEquations(w, colind, f.neqns, "factor block");
}

// The pivot sizes of a block-diagonal block of order ncol: 1 and 2 until
// they cover the order, 0 after, and nent entries (one per 1, three per 2).
bool checkPivotSizes(Walker &w, int ncol, int nent) {
  Ints pivots;
  if (!w.ints(static_cast<size_t>(ncol), &pivots, "factor block")) {
    return false;
  }
  int covered = 0, entries = 0;
  for (int i = 0; i < ncol; ++i) {
    const int p = pivots[i];
    const bool ok = (covered < ncol) ? (p == 1 || (p == 2 && covered + 2 <= ncol)) : p == 0;
    if (!ok) {
      return w.fail("factor block: pivot sizes", pivots.offsetOf(i));
    }
    covered += p;
    entries += (p == 1) ? 1 : (p == 2 ? 3 : 0);
  }
  if (covered != ncol || entries != nent) {
    return w.fail("factor block: pivot sizes", pivots.offset);
  }
  return true;
}

// D(J,J): diagonal, or with pivoting in a symmetric or Hermitian
// factorization block diagonal with its pivot sizes (ncol more ints).
bool checkDiagonalBlock(Walker &w, const Fronts &f, const Ints &head, int sj, const Ints &rowind,
                        const Ints &colind, int64_t *modeInts) {
  const int mode = head[1], ncol = head[5], nent = head[6];
  if (!checkOwnIndices(w, f, head, sj, rowind, colind)) {
    return false;
  }
  const bool blockDiagonal = f.pivoting && f.symmetryflag != SPOOLES_NONSYMMETRIC;
  if (!blockDiagonal) {
    if (mode != SUBMTX_DIAGONAL || nent != ncol) {
      return w.fail("factor block: storage", head.offsetOf(1));
    }
    return true;
  }
  const int expectedMode =
      f.symmetryflag == SPOOLES_HERMITIAN ? SUBMTX_BLOCK_DIAGONAL_HERM : SUBMTX_BLOCK_DIAGONAL_SYM;
  if (mode != expectedMode) {
    return w.fail("factor block: storage", head.offsetOf(1));
  }
  *modeInts = ncol;
  return checkPivotSizes(w, ncol, nent);
}

// L(J,J) or U(J,J): dense subrows or subcolumns, strictly triangular
// (2 * sj more ints).
bool checkTriangularBlock(Walker &w, const Fronts &f, const Ints &head, Section section, int sj,
                          const Ints &rowind, const Ints &colind, int64_t *modeInts) {
  if (!checkOwnIndices(w, f, head, sj, rowind, colind)) {
    return false;
  }
  if (head[1] != (section == Section::Lower ? SUBMTX_DENSE_SUBROWS : SUBMTX_DENSE_SUBCOLUMNS)) {
    return w.fail("factor block: storage", head.offsetOf(1));
  }
  *modeInts = 2 * static_cast<int64_t>(sj);
  return checkTriangle(w, sj, head[6], "factor block");
}

// U(J,K) by columns: J's rows, some of K's columns; L(K,J) by rows the
// other way round. Both dense.
bool checkOffDiagonalBlock(Walker &w, const Ints &head, BlockSections &b, Section section, int sj,
                           int j, int k, const Ints &rowind, const Ints &colind) {
  const int mode = head[1], nrow = head[4], ncol = head[5], nent = head[6];
  const bool lower = section == Section::Lower;
  const Ints &own = lower ? colind : rowind;
  const Ints &other = lower ? rowind : colind;
  if (mode != (lower ? SUBMTX_DENSE_ROWS : SUBMTX_DENSE_COLUMNS)) {
    return w.fail("factor block: storage", head.offsetOf(1));
  }
  if (static_cast<int>(own.count) != sj || static_cast<int64_t>(nrow) * ncol != nent) {
    return w.fail("factor block: dimensions", head.offsetOf(4));
  }
  if (!checkIdentity(w, own, "factor block: indices")) {
    return false;
  }
  // The other indices are the places in K of what J passes to K: each
  // below K's size, none twice.
  if (!(lower ? b.rows : b.columns)->matches(j, k, other)) {
    return w.fail("factor block: indices", other.offset);
  }
  return true;
}

// One factor block record of a section.
bool checkBlock(Walker &w, const Fronts &f, BlockSections &b, Section section) {
  Ints head;
  int j = 0, k = 0;
  if (!checkBlockHeader(w, f, b, section, &head, &j, &k)) {
    return false;
  }
  const int mode = head[1], nrow = head[4], ncol = head[5], nent = head[6];
  const int sj = f.size[j];
  Ints rowind, colind;
  if (!w.ints(static_cast<size_t>(nrow), &rowind, "factor block") ||
      !w.ints(static_cast<size_t>(ncol), &colind, "factor block")) {
    return false;
  }
  // The library sizes its buffer for the block in int: 7 + nrow + ncol +
  // the mode's ints, halved, plus nent * val doubles.
  int64_t modeInts = 0;
  bool ok = false;
  if (section == Section::Diagonal) {
    ok = checkDiagonalBlock(w, f, head, sj, rowind, colind, &modeInts);
  } else if (j == k) {
    ok = checkTriangularBlock(w, f, head, section, sj, rowind, colind, &modeInts);
  } else {
    ok = checkOffDiagonalBlock(w, head, b, section, sj, j, k, rowind, colind);
  }
  if (!ok) {
    return false;
  }
  const int val = (f.type == SPOOLES_COMPLEX) ? 2 : 1;
  const int64_t bufferBytes = 8 * ((blockHeaderInts + nrow + ncol + modeInts + 1) / 2 +
                                   static_cast<int64_t>(nent) * val);
  if (bufferBytes > INT32_MAX) {
    return w.fail("factor block: dimensions", head.offsetOf(4));
  }
  const int64_t values = (mode == SUBMTX_DIAGONAL) ? ncol : nent;
  return w.doubles(values * val, "factor block: values");
}

bool checkSection(Walker &w, const Fronts &f, BlockSections &b, Section section) {
  int32_t count = 0;
  const size_t at = w.position();
  if (!w.int1(&count, "block count")) {
    return false;
  }
  // At most one block per front on the diagonal, one per entry of the block
  // structure off it; and every block record takes at least its seven
  // header ints.
  const size_t most = section == Section::Diagonal ? static_cast<size_t>(f.nfront)
                      : section == Section::Lower  ? b.lower->start.back()
                                                   : b.upper->start.back();
  if (count < 0 || static_cast<size_t>(count) > most ||
      !w.have(4 * blockHeaderInts * static_cast<uint64_t>(count))) {
    return w.fail("block count", at);
  }
  for (int i = 0; i < count; ++i) {
    if (!checkBlock(w, f, b, section)) {
      return false;
    }
  }
  return true;
}

// The front matrix header: sizes, entry type and the flags. Fills the
// header's fields of f.
bool checkHeader(Walker &w, Fronts &f) {
  Ints header;
  if (!w.ints(10, &header, "header")) {
    return false;
  }
  f.nfront = header[0];
  f.neqns = header[1];
  f.type = header[2];
  f.symmetryflag = header[3];
  f.pivoting = header[4];
  if (f.neqns < 1 || f.neqns > Mode_equationLimit) {
    return w.fail("header: number of equations", header.offsetOf(1));
  }
  if (f.nfront < 1 || f.nfront > f.neqns) {
    return w.fail("header: number of fronts", header.offsetOf(0));
  }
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
bool checkFrontTree(Walker &w, Fronts &f) {
  Ints treeHead;
  if (!w.ints(4, &treeHead, "front tree")) {
    return false;
  }
  const int expectedHead[3] = {f.nfront, f.neqns, f.nfront};
  for (size_t i = 0; i < 3; ++i) {
    if (treeHead[i] != expectedHead[i]) {
      return w.fail("front tree: sizes", treeHead.offsetOf(i));
    }
  }
  const int root = treeHead[3];
  Ints rootField;
  rootField.offset = treeHead.offsetOf(3);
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
bool checkFrontVectors(Walker &w, const Fronts &f, std::vector<int> *internal) {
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
bool checkPivotedFronts(Walker &w, Fronts &f, Lists *rowadj, Lists *coladj) {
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
bool checkBlockStructure(Walker &w, const Fronts &f, Lists *lowerblock, Lists *upperblock) {
  if (f.symmetryflag == SPOOLES_NONSYMMETRIC) {
    if (!w.lists(f.nfront, f.nfront, lowerblock, "lower block structure") ||
        !checkAdjacency(w, f, *lowerblock, "lower block structure")) {
      return false;
    }
  }
  return w.lists(f.nfront, f.nfront, upperblock, "upper block structure") &&
         checkAdjacency(w, f, *upperblock, "upper block structure");
}

// The factor blocks: the lower section (nonsymmetric only), the diagonal
// one with a block for every non-empty front, then the upper one.
bool checkFactorBlocks(Walker &w, const Fronts &f, const Lists &lowerblock,
                       const Lists &upperblock) {
  BlockSections b;
  b.lower = &lowerblock;
  b.upper = &upperblock;
  Boundary rows(f, f.rows, &f.rowOwner, &f.rowPlace);
  Boundary columns(f, f.columns, &f.columnOwner, &f.columnPlace);
  b.rows = &rows;
  b.columns = &columns;
  b.hasDiagonal.assign(static_cast<size_t>(f.nfront), 0);
  if (f.symmetryflag == SPOOLES_NONSYMMETRIC && !checkSection(w, f, b, Section::Lower)) {
    return false;
  }
  const size_t diagonalSection = w.position();
  if (!checkSection(w, f, b, Section::Diagonal)) {
    return false;
  }
  for (int j = 0; j < f.nfront; ++j) {
    if (f.size[j] > 0 && !b.hasDiagonal[j]) {
      return w.fail("factor block: diagonal block missing", diagonalSection);
    }
  }
  return checkSection(w, f, b, Section::Upper);
}

// The old-to-new and new-to-old permutations, each the other's inverse.
bool checkPermutations(Walker &w, const Fronts &f) {
  Ints oldToNew, newToOld;
  if (!w.vector(f.neqns, &oldToNew, "old-to-new permutation") ||
      !w.vector(f.neqns, &newToOld, "new-to-old permutation")) {
    return false;
  }
  for (size_t i = 0; i < oldToNew.count; ++i) {
    const int v = oldToNew[i];
    if (v < 0 || v >= f.neqns) {
      return w.fail("old-to-new permutation", oldToNew.offsetOf(i));
    }
    if (newToOld[v] != static_cast<int32_t>(i)) {
      return w.fail("new-to-old permutation", newToOld.offsetOf(v));
    }
  }
  // new-to-old undoes old-to-new at every place, so both are bijections.
  return true;
}

// The records in the order the library writes them, each stage relying on
// the ones before it.
bool walk(Walker &w) {
  Fronts f;
  std::vector<int> internal;
  if (!checkHeader(w, f) || !checkFrontTree(w, f) || !checkFrontVectors(w, f, &internal)) {
    return false;
  }

  // The symbolic factorization, and with pivoting the fronts as pivoting left them.
  Lists symbfac, rowadj, coladj;
  if (!w.lists(f.nfront, f.neqns, &symbfac, "symbolic factorization") ||
      !checkIndexLists(w, f, internal, symbfac, true, "symbolic factorization")) {
    return false;
  }
  if (f.pivoting) {
    if (!checkPivotedFronts(w, f, &rowadj, &coladj)) {
      return false;
    }
  } else {
    f.size = internal;
    f.columns = &symbfac;
    f.rows = &symbfac;
  }
  placeEquations(f, *f.columns, &f.columnOwner, &f.columnPlace);
  placeEquations(f, *f.rows, &f.rowOwner, &f.rowPlace);

  Lists lowerblock, upperblock;
  if (!checkBlockStructure(w, f, &lowerblock, &upperblock) ||
      !checkFactorBlocks(w, f, lowerblock, upperblock) || !checkPermutations(w, f)) {
    return false;
  }
  w.result.ok = true;
  w.result.end = w.position();
  w.result.neqns = f.neqns;
  w.result.type = f.type;
  return true;
}

}  // namespace

size_t FactorizationWalk_largestFile(int neqns) {
  // Counted from the checks above for n equations and so at most n fronts,
  // each part as large as any file lets it be (complex entries,
  // nonsymmetric, with pivoting; s is the size of a front, the s add up to
  // n, and the equations a front passes on to the others are at most n):
  //   header                                                   40
  //   front tree: 4 sizes, 3 links and 2 weights per front,
  //     3 vector sizes and a front per equation                28 + 24 n
  //   5 lists of lists (symbolic factorization, front rows and
  //     columns, lower and upper block structure): 3 ints, n
  //     sizes, n lists of at most n distinct entries            60 + 20 n + 20 n^2
  //   front sizes                                              4 + 4 n
  //   3 block counts                                           12
  //   diagonal blocks, one per front: 7 + 3 s ints and at most
  //     3 s / 2 complex values                                 64 n
  //   lower and upper sections, each: one triangular block per
  //     front (7 + 4 s ints, s (s - 1) / 2 complex values), and
  //     at most n^2 / 2 further blocks of 7 ints, whose index
  //     arrays come to at most 2 n^2 ints and whose values (s
  //     rows by what the front passes on) to n^2 complex       2 (46 n^2 + 44 n)
  //   two permutations                                         8 + 8 n
  //   the check                                                16
  // In all at most 112 n^2 + 208 n + 168 bytes.
  const uint64_t n = static_cast<uint64_t>(neqns < 1 ? 1 : neqns);
  const uint64_t most = 112 * n * n + 208 * n + 168;
  const uint64_t limit = static_cast<uint64_t>(INT32_MAX);
  return static_cast<size_t>(2 * most < limit ? 2 * most : limit);
}

FactorizationWalk FactorizationWalk_header(FactorizationBytes *in) {
  Walker w(in);
  Fronts f;
  if (checkHeader(w, f)) {
    w.result.ok = true;
    w.result.end = w.position();
    w.result.neqns = f.neqns;
    w.result.type = f.type;
  }
  return w.result;
}

FactorizationWalk FactorizationWalk_check(FactorizationBytes *in) {
  Walker w(in);
  if (in->size > static_cast<size_t>(INT32_MAX)) {
    w.fail("file too large", 0);
  } else {
    walk(w);
  }
  return w.result;
}

FactorizationWalk FactorizationWalk_check(const unsigned char *bytes, size_t size) {
  FactorizationBytes in;
  in.data = bytes;
  in.size = size;
  return FactorizationWalk_check(&in);
}
