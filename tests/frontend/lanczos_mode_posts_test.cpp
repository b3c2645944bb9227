// What a host watching the monitor channel sees of a "lanczos" run: the
// stage posts in their order and the rising converged counts. The mode
// scans its options once per process, so each run happens in a freshly
// started test program (threadsafe death tests).

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/lanczos_mode.h"
#include "monitor/monitor_posts.h"
#include "support/eigen_reference.h"
#include "support/monitor_consumer.h"
#include "support/solver_problem.h"
#include "support/temp_working_dir.h"

namespace {

struct Post {
  int type;
  int value;
  std::string text;
};

// Runs the mode on a chain of 20 equations (unit masses for problem types 1
// and 2) with a host recording every post, and returns the posts.
std::vector<Post> runWatched(std::vector<std::string> args, int *status) {
  TempWorkingDir cwd;
  writeFileBytes("k.smb", sparseFileBinary(laplacian1D(20)));
  writeFileBytes("m.smb", sparseFileBinary(identity(20)));
  const std::string name = uniqueBlockName("lanczos");
  Monitor_channel = Monitor_create(name.c_str());
  Pipe ready, records;
  ChildProcess host([&] { return MonitorConsumer_record(name, &ready, &records, 1); });
  records.closeWriteEnd();
  char byte = 0;
  std::vector<Post> posts;
  if (Monitor_channel == nullptr || !ready.receive(&byte, 1) || byte != 'y') {
    return posts;
  }
  if (freopen("/dev/null", "w", stdout) == nullptr) {
    return posts;
  }
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  *status = Mode_lanczos(static_cast<int>(args.size()), argv.data());
  Monitor_post(Monitor_channel, kMonitorStopType, 0, 0, "");
  host.wait();
  MonitorBlock block;
  while (records.receive(&block, sizeof block) && block.type != kMonitorStopType) {
    posts.push_back({block.type, block.value1,
                     std::string(block.text, strnlen(block.text, sizeof block.text))});
  }
  return posts;
}

// Stage posts exactly, then converged counts that rise to the request.
std::string describe(const std::vector<Post> &posts, int request) {
  std::string stages;
  int last = 0;
  bool rising = true;
  for (const Post &p : posts) {
    if (p.type == 3) {
      stages += std::to_string(p.value) + " " + p.text + "\n";
    } else if (p.type == 5) {
      rising = rising && p.value > last;
      last = p.value;
    } else {
      stages += "type " + std::to_string(p.type) + "\n";
    }
  }
  const bool countsRight = rising && last == request;
  return stages + (countsRight ? "counts rise to the request\n" : "counts wrong\n");
}

void expectPosts(const std::vector<std::string> &args, const std::string &expected, int request) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int status = -1;
        const std::string got = describe(runWatched(args, &status), request);
        if (status != 0 || got != expected) {
          fprintf(stderr, "status %d, posts:\n%s", status, got.c_str());
          exit(1);
        }
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LanczosModePostsDeathTest, VibrationWithAnUpperBoundPostsEveryStage) {
  // Three eigenvalues below 0.2 of the 20-chain: the request of 5 is cut to 3.
  expectPosts({"lanczos", "-n=20", "-q=5", "-u=0.2"},
              "0 Importing Stiffness Matrix\n"
              "0 Importing Mass Matrix\n"
              "0 Initializing Solver Environment\n"
              "0 Factorization - Upper Bound\n"
              "0 Factorization\n"
              "3 Monitoring Eigenvalue Convergence ...\n"
              "counts rise to the request\n",
              3);
  ASSERT_LT(Eigen_chainEigenvalue(3, 20), 0.2);
  ASSERT_GT(Eigen_chainEigenvalue(4, 20), 0.2);
}

TEST(LanczosModePostsDeathTest, SimpleProblemWithoutUpperBoundPostsNoMassOrUpperStage) {
  expectPosts({"lanczos", "-n=20", "-t=3", "-u=1e29"},
              "0 Importing Stiffness Matrix\n"
              "0 Initializing Solver Environment\n"
              "0 Factorization\n"
              "4 Monitoring Eigenvalue Convergence ...\n"
              "counts rise to the request\n",
              4);
}

}  // namespace
