/*
 * Checks that every operation taking a matrix file name picks its form only from the last four
 * characters of the name. It also checks that each kind of failure gives its exact error lines and
 * return value. namedOperations builds a table of readers and writers over one Objects instance,
 * and each test walks that table while capturing stderr around every call. The lambdas capture the
 * Objects by reference, so the Objects must outlive the table. Tests that touch the disk work
 * inside a TempDir and then check what was left in it.
 */
#include "matrixfiles/file_endings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "matrixfiles/dense_file.h"
#include "matrixfiles/list_file.h"
#include "matrixfiles/sparse_file.h"
#include "support/run_program.h"

namespace {

// One operation that takes a file name, with what its failures look like.
struct NamedOperation {
  // Name printed after "Error in" in every expected message.
  std::string operation;
  // Kind name printed in the "bad ... file name" line.
  std::string word;
  // foreignEnding is a valid ending of another kind, used to show that a real but wrong ending is
  // refused.
  std::string binaryEnding, formattedEnding, foreignEnding;
  // Decides how an open failure is provoked: readers get a missing file, writers get a missing
  // folder and also a folder standing in the file's place.
  bool writes;
  // Expected return values; only DenseMtx_writeToDMFile tells the three failures apart (-1, -2,
  // -3), while every other operation returns 0 for each of them.
  int badInput, openFailure, badName;
  // Runs the operation on the object held in Objects.
  std::function<int(const char *name)> call;
  // Passes null where the object goes, so that a good name still hits the bad-input check.
  std::function<int(const char *name)> callWithoutObject;
};

// The objects the operations work on, kept alive for the whole test.
struct Objects {
  // Created once per test and freed by the destructor; list starts null so the destructor's free
  // does nothing unless a list read succeeded.
  InpMtx *sparse = InpMtx_new();
  DenseMtx *dense = DenseMtx_new();
  int *list = nullptr;
  int count = 0;
  // Gives the dense writer an initialised object to write.
  Objects() { DenseMtx_init(dense, SPOOLES_REAL, -1, -1, 2, 1, 1, 2); }
  ~Objects() {
    InpMtx_free(sparse);
    DenseMtx_free(dense);
    free(list);
  }
};

// Five operations; the vector is returned by value but every lambda refers to o, so o must stay
// alive while the result is used.
std::vector<NamedOperation> namedOperations(Objects &o) {
  return {
      {"InpMtx_readFromSMFile", "InpMtx", ".smb", ".sma", ".dmb", false, 0, 0, 0,
       [&](const char *n) { return InpMtx_readFromSMFile(o.sparse, n); },
       [&](const char *n) { return InpMtx_readFromSMFile(nullptr, n); }},
      {"InpMtx_writeToSMFile", "InpMtx", ".smb", ".sma", ".dmb", true, 0, 0, 0,
       [&](const char *n) { return InpMtx_writeToSMFile(o.sparse, n); },
       [&](const char *n) { return InpMtx_writeToSMFile(nullptr, n); }},
      {"DenseMtx_readFromDMFile", "DenseMtx", ".dmb", ".dma", ".smb", false, 0, 0, 0,
       [&](const char *n) { return DenseMtx_readFromDMFile(o.dense, n); },
       [&](const char *n) { return DenseMtx_readFromDMFile(nullptr, n); }},
      {"DenseMtx_writeToDMFile", "DenseMtx", ".dmb", ".dma", ".smb", true, -1, -2, -3,
       [&](const char *n) { return DenseMtx_writeToDMFile(o.dense, n, 0, 0, 0, 0); },
       [&](const char *n) { return DenseMtx_writeToDMFile(nullptr, n, 0, 0, 0, 0); }},
      {"List_readFromLSFile", "List", ".lsb", ".lsa", ".smb", false, 0, 0, 0,
       [&](const char *n) { return List_readFromLSFile(&o.list, &o.count, n); },
       [&](const char *n) { return List_readFromLSFile(nullptr, &o.count, n); }},
  };
}

// The ending table holds six entries, with the binary ending before the formatted one for each
// kind.
TEST(MatrixFileEndings, TableHoldsThreePairsBinaryFirst) {
  const std::vector<std::string> expected{".smb", ".sma", ".dmb", ".dma", ".lsb", ".lsa"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(MatrixFile_endings[i], expected[i]);
  }
}

// A null name and a null object must each give the same single bad-input line, so the captured
// text is that line twice.
TEST(MatrixFileEndings, MissingArgumentPrintsBadInputLineAlone) {
  Objects objects;
  for (const NamedOperation &op : namedOperations(objects)) {
    const std::string good = "a" + op.binaryEnding;
    testing::internal::CaptureStderr();
    EXPECT_EQ(op.call(nullptr), op.badInput) << op.operation;
    EXPECT_EQ(op.callWithoutObject(good.c_str()), op.badInput) << op.operation;
    const std::string line = "Error in " + op.operation + " : bad input.\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
  }
  int *list = nullptr;
  testing::internal::CaptureStderr();
  // A null count pointer is a third missing argument that only the list reader takes, so it is
  // checked outside the table.
  EXPECT_EQ(List_readFromLSFile(&list, nullptr, "a.lsb"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in List_readFromLSFile : bad input.\n");
}

TEST(MatrixFileEndings, BadNamesPrintTwoLinesAndOpenNothing) {
  Objects objects;
  for (const NamedOperation &op : namedOperations(objects)) {
    TempDir dir;
    // Upper-cases the three letters after the dot, e.g. ".smb" becomes ".SMB", so "A.SMB" shows
    // that matching is case-sensitive.
    const std::string upper = op.binaryEnding.substr(0, 1) +
                              std::string(1, static_cast<char>(toupper(op.binaryEnding[1]))) +
                              std::string(1, static_cast<char>(toupper(op.binaryEnding[2]))) +
                              std::string(1, static_cast<char>(toupper(op.binaryEnding[3])));
    const std::vector<std::string> names{
        op.binaryEnding,                  // nothing but the ending
        op.formattedEnding,
        "A" + upper,                      // case counts
        "a" + op.binaryEnding + " ",      // trailing blank
        "a" + op.binaryEnding + ".old",   // a further suffix
        "k" + op.foreignEnding,           // another kind's ending
        "abc",                            // shorter than an ending
        "",
    };
    // Bare names, so that an ending alone is the whole name; run in the
    // temporary folder to see that nothing is created.
    const std::string home = std::filesystem::current_path();
    // Bare names resolve inside the temporary folder, so a name such as ".smb" would be created
    // there if it were ever opened for writing.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const std::string &name : names) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(op.call(name.c_str()), op.badName) << op.operation << " " << name;
      // Two lines are expected, e.g. for "abc": "Error in InpMtx_readFromSMFile : bad InpMtx file
      // name abc." followed by "Must end in .smb (binary) or .sma (formatted).".
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "Error in " + op.operation + " : bad " + op.word + " file name " + name + ".\n" +
                    "Must end in " + op.binaryEnding + " (binary) or " + op.formattedEnding +
                    " (formatted).\n");
    }
    // Restored before listing the folder, so later operations and tests run from the original
    // directory.
    ASSERT_EQ(chdir(home.c_str()), 0);
    // An empty folder shows that each bad name was refused before any open, since a writer that
    // opened would have created the file.
    EXPECT_EQ(filesIn(dir.path()).size(), 0u) << op.operation << " created a file";
  }
}

TEST(MatrixFileEndings, UnopenableFilePrintsOpenFailureLine) {
  Objects objects;
  for (const NamedOperation &op : namedOperations(objects)) {
    TempDir dir;
    for (const std::string &ending : {op.binaryEnding, op.formattedEnding}) {
      // Readers: no such file. Writers: no such folder.
      const std::string name = dir.file(op.writes ? "none/a" + ending : "a" + ending);
      testing::internal::CaptureStderr();
      EXPECT_EQ(op.call(name.c_str()), op.openFailure) << op.operation << " " << name;
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "Error in " + op.operation + " : unable to open file " + name + ".\n");
    }
    if (op.writes) {
      // A folder in the file's place cannot be opened for writing.
      const std::string name = dir.file("folder" + op.binaryEnding);
      ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
      testing::internal::CaptureStderr();
      EXPECT_EQ(op.call(name.c_str()), op.openFailure) << op.operation;
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "Error in " + op.operation + " : unable to open file " + name + ".\n");
    }
  }
}

// A directory under a reader's name opens without error and fails only on its first read, so the
// message comes from the form-specific routine with its item count, and the list outputs must stay
// untouched.
TEST(MatrixFileEndings, FolderInPlaceOfFileFailsInTheFormReader) {
  TempDir dir;
  InpMtx *sparse = InpMtx_new();
  DenseMtx *dense = DenseMtx_new();
  int *list = nullptr;
  // Sentinel: a failed list read must leave both list and count as they were.
  int count = -7;
  struct Case {
    std::string name, line;
    std::function<int(const char *)> read;
  };
  const std::vector<Case> cases{
      {"d.smb", "Error in InpMtx_readFromSMBFile : 0 items of 2 read\n",
       [&](const char *n) { return InpMtx_readFromSMFile(sparse, n); }},
      {"d.sma", "Error in InpMtx_readFromSMAFile : 0 items of 2 read.\n",
       [&](const char *n) { return InpMtx_readFromSMFile(sparse, n); }},
      {"d.dmb", "Error in DenseMtx_readFromDMBFile : 0 items of 3 read.\n",
       [&](const char *n) { return DenseMtx_readFromDMFile(dense, n); }},
      {"d.dma", "Error in DenseMtx_readFromDMAFile : 0 items of 3 read.\n",
       [&](const char *n) { return DenseMtx_readFromDMFile(dense, n); }},
      {"d.lsb", "Error in List_readFromLSBFile : 0 items of 1 read.\n",
       [&](const char *n) { return List_readFromLSFile(&list, &count, n); }},
  };
  for (const Case &c : cases) {
    const std::string name = dir.file(c.name);
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.read(name.c_str()), 0) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, -7);
  InpMtx_free(sparse);
  DenseMtx_free(dense);
}

// Both names contain both endings; only the final four characters count, so the first name is read
// as binary and the second as formatted text.
TEST(MatrixFileEndings, OnlyTheLastFourCharactersChooseTheForm) {
  TempDir dir;
  // The same bytes under a binary and a formatted name: a binary dense file
  // whose first bytes are not text.
  const std::string binaryBytes("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
  writeFileBytes(dir.file("x.dma.v2.dmb"), binaryBytes);
  writeFileBytes(dir.file("x.dmb.v2.dma"), binaryBytes);
  DenseMtx *mtx = DenseMtx_new();
  EXPECT_EQ(DenseMtx_readFromDMFile(mtx, dir.file("x.dma.v2.dmb").c_str()), 1);
  EXPECT_EQ(mtx->type, 1);
  testing::internal::CaptureStderr();
  // The same bytes read as text give no numbers, so the formatted reader fails at its three-item
  // header.
  EXPECT_EQ(DenseMtx_readFromDMFile(mtx, dir.file("x.dmb.v2.dma").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in DenseMtx_readFromDMAFile : 0 items of 3 read.\n");
  DenseMtx_free(mtx);
}

}  // namespace
