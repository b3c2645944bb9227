// Throughput of the matrix files: writes and reads a binary and a text sparse
// file of 1,000,000 real entries and a 15000 x 20 dense matrix in both forms,
// and prints MB/s for each (file bytes over the best of a few runs), with a
// memory copy and plain block I/O of the same size for comparison.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/sparse_file.h"

namespace {

const int runs = 3;

// Returns the least wall time over the runs. Starting at 1e30 means the first run always replaces
// it.
double bestSeconds(const std::function<void()> &work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double start = Bench_wallSeconds();
    work();
    const double took = Bench_wallSeconds() - start;
    best = took < best ? took : best;
  }
  return best;
}

// A file that cannot be stat'ed counts as 0 bytes, which prints 0 MB and 0 MB/s.
long long fileBytes(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// 1 MB is 1e6 bytes here. For example, 16000008 bytes in 0.5 s print as 16.0 MB and 32.0 MB/s.
void line(const char *what, long long bytes, double seconds) {
  printf("%-34s %10.1f MB  %9.1f MB/s\n", what, bytes / 1e6, bytes / 1e6 / seconds);
}

void check(int result, const char *what) {
  if (result != 1) {
    fprintf(stderr, "%s failed [%d]\n", what, result);
    exit(1);
  }
}

void memoryCopy(long long bytes) {
  std::vector<char> from(static_cast<size_t>(bytes), 1), to(static_cast<size_t>(bytes));
  // The timed work is the memcpy alone; both buffers are allocated beforehand.
  const double seconds = bestSeconds([&] { memcpy(to.data(), from.data(), from.size()); });
  line("memory copy (reference)", bytes, seconds);
}

// Plain block writes and reads of a file of the same size: what the binary
// forms can approach at best.
void plainFile(const std::string &dir, long long bytes) {
  std::vector<char> data(static_cast<size_t>(bytes), 1);
  const std::string path = dir + "/plain.bin";
  const double writeSeconds = bestSeconds([&] {
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  });
  // The read buffer is allocated inside the lambda, so its allocation is part of each timed read.
  const double readSeconds = bestSeconds([&] {
    std::vector<char> in(data.size());
    FILE *f = fopen(path.c_str(), "rb");
    if (fread(in.data(), 1, in.size(), f) != in.size()) {
      fprintf(stderr, "plain read short\n");
    }
    fclose(f);
  });
  line("plain file write (reference)", bytes, writeSeconds);
  line("plain file read (reference)", bytes, readSeconds);
  unlink(path.c_str());
}

void sparse(const std::string &dir, const char *ending) {
  const int n = 1000000;
  InpMtx *m = InpMtx_new();
  InpMtx_init(m, INPMTX_BY_ROWS, SPOOLES_REAL, n, 0);
  InpMtx_setNent(m, n);
  // The unsigned state wraps modulo 2^32 from a fixed seed, so every run produces the same
  // entries. Rows come from the state modulo 100000 and columns repeat every 100000 entries.
  unsigned state = 12345;
  for (int k = 0; k < n; ++k) {
    state = state * 1103515245u + 12345u;
    InpMtx_ivec1(m)[k] = static_cast<int>(state % 100000);
    InpMtx_ivec2(m)[k] = k % 100000;
    InpMtx_dvec(m)[k] = (state >> 8) * 1e-3 - 5000.0;
  }
  const std::string path = dir + "/bench" + ending;
  // The file is written three times and its size is taken from the last write. The same read
  // object is then filled three times.
  const double writeSeconds = bestSeconds([&] { check(InpMtx_writeToSMFile(m, path.c_str()), "sparse write"); });
  const long long bytes = fileBytes(path);
  InpMtx *read = InpMtx_new();
  const double readSeconds = bestSeconds([&] { check(InpMtx_readFromSMFile(read, path.c_str()), "sparse read"); });
  const std::string what = std::string("sparse 1,000,000 real ") + ending;
  line((what + " write").c_str(), bytes, writeSeconds);
  line((what + " read").c_str(), bytes, readSeconds);
  InpMtx_free(read);
  InpMtx_free(m);
  unlink(path.c_str());
}

void dense(const std::string &dir, const char *ending) {
  const int nrow = 15000, ncol = 20;
  DenseMtx *m = DenseMtx_new();
  // The leading dimension equals nrow, so entries are stored column by column.
  DenseMtx_init(m, SPOOLES_REAL, -1, -1, nrow, ncol, 1, nrow);
  for (int k = 0; k < nrow * ncol; ++k) {
    // The values repeat every 977 entries and run from -0.5 up to 976 × 1.25e-3 - 0.5 = 0.72.
    DenseMtx_entries(m)[k] = (k % 977) * 1.25e-3 - 0.5;
  }
  const std::string path = dir + "/bench" + ending;
  const double writeSeconds =
      bestSeconds([&] { check(DenseMtx_writeToDMFile(m, path.c_str(), 0, 0, 0, 0), "dense write"); });
  const long long bytes = fileBytes(path);
  DenseMtx *read = DenseMtx_new();
  const double readSeconds = bestSeconds([&] { check(DenseMtx_readFromDMFile(read, path.c_str()), "dense read"); });
  const std::string what = std::string("dense 15000 x 20 real ") + ending;
  line((what + " write").c_str(), bytes, writeSeconds);
  line((what + " read").c_str(), bytes, readSeconds);
  DenseMtx_free(read);
  DenseMtx_free(m);
  unlink(path.c_str());
}

}  // namespace

int main() {
  char dir[] = "/tmp/zendrova-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  memoryCopy(16000008);
  plainFile(dir, 16000008);
  // The two calls for each kind differ only in the ending of the file path.
  sparse(dir, ".smb");
  sparse(dir, ".sma");
  dense(dir, ".dmb");
  dense(dir, ".dma");
  // Each step has already removed its own file. rmdir only removes an empty directory.
  rmdir(dir);
  return 0;
}
