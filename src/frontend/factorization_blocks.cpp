#include "frontend/factorization_blocks.h"

#include <stdint.h>

#include <vector>

#include "platform/numeric_libraries.h"

namespace {

const size_t blockHeaderInts = 7;

// For one front J at a time, the places inside each front K of the
// equations of J's list (past its own) that K eliminates, in the order of
// J's list: the indices an off-diagonal block between J and K must hold.
class Boundary {
 public:
  Boundary(const FrontStructure &f, const Lists *lists, const std::vector<int> *owner,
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

  const FrontStructure &f_;
  const Lists *lists_;
  const std::vector<int> *owner_;
  const std::vector<int> *place_;
  int current_ = -1;
  // By front k, valid for the current j when front_[k] (counts) and
  // started_[k] (places) are j.
  std::vector<int> front_, started_, count_, start_, next_;
  std::vector<int> places_;
};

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
bool checkTriangle(FieldReader &w, int n, int nent, const char *what) {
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

bool checkIdentity(FieldReader &w, const Ints &ind, const char *what) {
  for (size_t i = 0; i < ind.count; ++i) {
    if (ind[i] != static_cast<int32_t>(i)) {
      return w.fail(what, ind.offsetOf(i));
    }
  }
  return true;
}

// Every index an equation of the file (0 to neqns - 1).
bool checkEquationIndices(FieldReader &w, const Ints &ind, int neqns, const char *what) {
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
bool checkBlockHeader(FieldReader &w, const FrontStructure &f, BlockSections &b, Section section, Ints *head,
                      int *j, int *k) {
  // The entry type as soon as it arrives, then the rest of the header.
  Ints rest;
  if (!w.ints(1, head, "factor block")) {
    return false;
  }
  if ((*head)[0] != f.type) {
    return w.fail("factor block: entry type", head->offset);
  }
  if (!w.ints(blockHeaderInts - 1, &rest, "factor block")) {
    return false;
  }
  head->count = blockHeaderInts;
  const Ints &h = *head;
  const int rowid = h[2], colid = h[3];
  const int nrow = h[4], ncol = h[5], nent = h[6];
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
bool checkOwnIndices(FieldReader &w, const FrontStructure &f, const Ints &head, int sj, const Ints &rowind,
                     const Ints &colind) {
  if (head[4] != sj || head[5] != sj) {
    return w.fail("factor block: dimensions", head.offsetOf(4));
  }
  return checkEquationIndices(w, rowind, f.neqns, "factor block") &&
         checkEquationIndices(w, colind, f.neqns, "factor block");
}

// The pivot sizes of a block-diagonal block of order ncol: 1 and 2 until
// they cover the order, 0 after, and nent entries (one per 1, three per 2).
bool checkPivotSizes(FieldReader &w, int ncol, int nent) {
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
bool checkDiagonalBlock(FieldReader &w, const FrontStructure &f, const Ints &head, int sj, const Ints &rowind,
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
bool checkTriangularBlock(FieldReader &w, const FrontStructure &f, const Ints &head, Section section, int sj,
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
bool checkOffDiagonalBlock(FieldReader &w, const Ints &head, BlockSections &b, Section section, int sj,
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
bool checkBlock(FieldReader &w, const FrontStructure &f, BlockSections &b, Section section) {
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
  return w.finiteDoubles(values * val, "factor block: values");
}

bool checkSection(FieldReader &w, const FrontStructure &f, BlockSections &b, Section section) {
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

}  // namespace

// The factor blocks: the lower section (nonsymmetric only), the diagonal
// one with a block for every non-empty front, then the upper one.
bool FactorizationBlocks_walk(FieldReader &w, const FrontStructure &f) {
  BlockSections b;
  b.lower = &f.lowerblock;
  b.upper = &f.upperblock;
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
