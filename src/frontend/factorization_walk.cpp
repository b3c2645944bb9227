#include "frontend/factorization_walk.h"

#include <stdint.h>

#include <new>

#include "frontend/factorization_blocks.h"
#include "frontend/factorization_fields.h"
#include "frontend/factorization_structure.h"

namespace {

// The old-to-new and new-to-old permutations, each the other's inverse.
bool checkPermutations(FieldReader &w, const FrontStructure &f) {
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

FactorizationWalk walked(const FieldReader &r, bool ok, const FrontStructure &f) {
  FactorizationWalk result;
  result.ok = ok;
  if (ok) {
    result.end = r.position();
    result.neqns = f.neqns;
    result.type = f.type;
  } else {
    result.problem = r.problem();
    result.offset = r.problemOffset();
  }
  return result;
}

}  // namespace

size_t FactorizationWalk_largestFile(int neqns) {
  // Counted from the walk's checks for n equations and so at most n fronts,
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


FactorizationWalk FactorizationWalk_header(ByteSource *source) {
  FieldReader r(source);
  FrontStructure f;
  const bool ok = FactorizationStructure_walkHeader(r, &f);
  return walked(r, ok, f);
}

FactorizationWalk FactorizationWalk_records(ByteSource *source) {
  try {
    // The records in the order the library writes them, each part relying
    // on the ones before it.
    FieldReader r(source);
    FrontStructure f;
    const bool ok = FactorizationStructure_walkHeader(r, &f) &&
                    FactorizationStructure_walk(r, &f) && FactorizationBlocks_walk(r, f) &&
                    checkPermutations(r, f);
    return walked(r, ok, f);
  } catch (const std::bad_alloc &) {
    return FactorizationWalk{};  // no problem named: memory ran out
  }
}
