// LAPACK and BLAS reach the handler of illegal arguments through their PLT
// entry for xerbla_, which binds to the program's own definition only if the
// program exports it in its dynamic symbol table. The eigen library's restart
// loop reaches the progress hook through its call of dsconv_: a shared
// library makes that call through its PLT as well, so the program exports its
// dsconv_; a static archive is linked into the program, where the linker
// renames the call to the hook's __wrap_dsconv_ and the library's own dsconv_
// stays beside it.

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

ProgramResult symbols(const std::vector<std::string> &options) {
  TempDir dir;
  std::vector<std::string> args = {"nm"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(ZENDROVA_BINARY);
  return runProgram("/usr/bin/nm", args, dir.path());
}

TEST(LanczosHook, TheProgramExportsTheArgumentErrorHandler) {
  const ProgramResult r = symbols({"-D", "--defined-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" T xerbla_\n"), std::string::npos) << r.out;
}

#if ZENDROVA_ARPACK_STATIC

TEST(LanczosHook, TheLinkRoutesTheConvergenceTestThroughTheHook) {
  const ProgramResult r = symbols({"--defined-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" T __wrap_dsconv_\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" T dsconv_\n"), std::string::npos) << r.out;
  const ProgramResult dynamic = symbols({"-D"});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  EXPECT_EQ(dynamic.out.find(" dsaupd_"), std::string::npos) << "ARPACK is not linked in";
}

#else

TEST(LanczosHook, TheProgramExportsTheConvergenceTest) {
  const ProgramResult r = symbols({"-D", "--defined-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" T dsconv_\n"), std::string::npos) << r.out;
}

#endif

}  // namespace
