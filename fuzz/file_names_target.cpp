// A fuzz target for the operations that take a file name. The input is a
// file name (the bytes before the first line end, '/' and NUL made '_')
// and the file's content (the bytes after it). The file is written into a
// private directory, and each of the sparse, dense and list readers is
// handed its path: the ending test lets at most one of them past.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_input.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/list_file.h"
#include "matrixfiles/sparse_file.h"
#include "readers.h"

namespace {

std::string directory;

bool endsWith(const std::string &text, const char *ending) {
  const size_t n = strlen(ending);
  return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && written;
}

void removeDirectory() { rmdir(directory.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_silenceStderr();
  char pattern[] = "/tmp/zendrova-fuzz-names-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    abort();
  }
  directory = pattern;
  atexit(removeDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *end = static_cast<const uint8_t *>(memchr(data, '\n', size));
  const size_t nameLength = end == nullptr ? size : static_cast<size_t>(end - data);
  if (nameLength > 200) {
    return 0;
  }
  std::string name(reinterpret_cast<const char *>(data), nameLength);
  for (char &c : name) {
    if (c == '/' || c == '\0') {
      c = '_';
    }
  }
  const uint8_t *content = end == nullptr ? data + size : end + 1;
  const size_t contentSize = static_cast<size_t>(data + size - content);
  const std::string path = directory + "/" + name;
  const bool written = !name.empty() && name != "." && name != ".." &&
                       writeFile(path, content, contentSize);

  // A skipped header is skipped for the reader that the ending selects.
  const bool sparseSkipped =
      (endsWith(path, ".smb") && Fuzz_sparseHeaderSkipped(content, contentSize, true)) ||
      (endsWith(path, ".sma") && Fuzz_sparseHeaderSkipped(content, contentSize, false));
  const bool denseSkipped =
      (endsWith(path, ".dmb") && Fuzz_denseHeaderSkipped(content, contentSize, true)) ||
      (endsWith(path, ".dma") && Fuzz_denseHeaderSkipped(content, contentSize, false));
  if (!sparseSkipped) {
    InpMtx *mtx = InpMtx_new();
    Fuzz_checkSparse(mtx, InpMtx_readFromSMFile(mtx, path.c_str()));
    InpMtx_free(mtx);
  }
  if (!denseSkipped) {
    DenseMtx *mtx = DenseMtx_new();
    Fuzz_checkDense(mtx, DenseMtx_readFromDMFile(mtx, path.c_str()));
    DenseMtx_free(mtx);
  }
  int *list = nullptr;
  int count = 0;
  const int result = List_readFromLSFile(&list, &count, path.c_str());
  Fuzz_checkList(list, count, result);
  free(list);
  if (written) {
    unlink(path.c_str());
  }
  return 0;
}
