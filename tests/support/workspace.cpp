/*
 * Writes files into the workspace directory, runs the program there and reads its dense result
 * files back. Matrices are written in the binary sparse layout, and a dense file is parsed as text
 * or binary according to its suffix.
 */
#include "support/workspace.h"

#include <gtest/gtest.h>

void Workspace::put(const std::string &name, const std::string &bytes) const {
  writeFileBytes(dir.file(name), bytes);
}

void Workspace::put(const std::string &name, const TripletMatrix &a) const {
  put(name, sparseFileBinary(a));
}

DenseData Workspace::dense(const std::string &name) const {
  DenseData d;
  const std::string bytes = readFileBytes(dir.file(name));
  // A name counts as text only when it is longer than four characters and ends in ".dma", so the
  // bare name ".dma" is read as binary.
  const bool text = name.size() > 4 && name.compare(name.size() - 4, 4, ".dma") == 0;
  const bool ok = text ? parseDenseText(bytes, &d) : parseDenseBinary(bytes, &d);
  // EXPECT records the failure but still returns d, so the test goes on with whatever the parse
  // left in d.
  EXPECT_TRUE(ok) << name << " is not a readable dense file";
  return d;
}

ProgramResult Workspace::run(const std::vector<std::string> &args, const FileSizeLimit &limit,
                             int descriptor3) const {
  return runZendrova(args, dir.path(), limit, {}, descriptor3);
}
