// The eigen library reaches the progress hook through its PLT entry for
// dsconv_, and LAPACK and BLAS reach the handler of illegal arguments
// through theirs for xerbla_; each binds to the program's own definition
// only if the program exports it in its dynamic symbol table.

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

TEST(LanczosHook, TheProgramExportsTheConvergenceTestAndTheArgumentErrorHandler) {
  TempDir dir;
  const ProgramResult r =
      runProgram("/usr/bin/nm", {"nm", "-D", "--defined-only", ZENDROVA_BINARY}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" T dsconv_\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" T xerbla_\n"), std::string::npos) << r.out;
}

}  // namespace
