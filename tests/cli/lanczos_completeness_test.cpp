// Whole "lanczos" runs where the library's iteration alone does not deliver
// what is sought: it ends early (ERROR 1, ERROR 3, fewer converged), the
// subspace is small, the shift lies far from the values, or an eigenvalue
// is repeated. Each run must list as many as -q asks and as exist where it
// looks, each as often as it occurs, judged against the pencil's finite
// eigenvalues computed here (dense solves or analytic values) and each
// vector's residual from x.dmb.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/eigen_reference.h"
#include "support/lanczos_judge.h"
#include "support/lanczos_report.h"
#include "support/sparse_reference.h"
#include "support/workspace.h"

namespace {

// tridiag(-1, d, -1) of n unknowns.
TripletMatrix tridiagonal(int n, double d) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    a.add(i, i, d);
    if (i + 1 < n) {
      a.add(i, i + 1, -1.0);
    }
  }
  return a;
}

// s on every entry of the block of unknowns first..last (counted from 1):
// a mass shared by them, of rank 1.
void addSharedMass(TripletMatrix *m, int first, int last, double s) {
  for (int i = first; i <= last; ++i) {
    for (int j = i; j <= last; ++j) {
      m->add(i - 1, j - 1, s);
    }
  }
}

// The 2-D Laplacian of a square grid of side x side unknowns, fixed at its
// edges: 4 on the diagonal, -1 to each neighbour. Its eigenvalues
// 4 - 2 cos(i pi / (side + 1)) - 2 cos(j pi / (side + 1)) come twice for
// i != j.
TripletMatrix squareGrid(int side) {
  TripletMatrix a(side * side, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const int k = i + j * side;
      a.add(k, k, 4.0);
      if (i + 1 < side) a.add(k, k + 1, -1.0);
      if (j + 1 < side) a.add(k, k + side, -1.0);
    }
  }
  return a;
}

std::map<std::string, EigenPencil> buildPencils() {
  std::map<std::string, EigenPencil> pencils;
  // tridiag(-1, 3, -1) of 40 with masses m/4 [[1, 1], [1, 1]] shared by
  // unknowns 4-5 and 18-19, m/4 on every entry of the block 31-34, and
  // point masses of 1.0 on 10 and 26 (m = 1): five finite eigenvalues.
  TripletMatrix m(40, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  addSharedMass(&m, 4, 5, 0.25);
  addSharedMass(&m, 18, 19, 0.25);
  addSharedMass(&m, 31, 34, 0.25);
  m.add(9, 9, 1.0);
  m.add(25, 25, 1.0);
  pencils["shared_masses"] = EigenPencil_fromDenseSolve(1, tridiagonal(40, 3.0), m);

  // The simple problem on tridiag(-1, 2, -1) of 5000: 2 - 2 cos(k pi / 5001),
  // closely spaced at the bottom.
  EigenPencil chain;
  chain.type = 3;
  chain.K = tridiagonal(5000, 2.0);
  for (int k = 1; k <= 5000; ++k) {
    chain.finite.push_back(Eigen_chainEigenvalue(k, 5000));
  }
  pencils["long_chain"] = chain;

  // The bundled cantilever: its square section gives pairs of equal
  // eigenvalues.
  pencils["cantilever"] =
      EigenPencil_fromDenseSolve(1, Eigen_cantileverStiffness(), Eigen_cantileverMass());

  // Its mass as the second matrix of a buckling problem.
  pencils["cantilever_buckling"] =
      EigenPencil_fromDenseSolve(2, Eigen_cantileverStiffness(), Eigen_cantileverMass());

  // The cantilever's stiffness as a simple problem, K x = lambda x.
  EigenPencil simple;
  simple.type = 3;
  simple.K = Eigen_cantileverStiffness();
  simple.finite = DenseEigen_solveGeneralized(simple.K, nullptr).values;
  pencils["cantilever_simple"] = simple;

  // A square grid of 12 x 12, M = I in a file: double eigenvalues.
  pencils["square_grid"] =
      EigenPencil_fromDenseSolve(1, squareGrid(12), identity(144));

  // A chain held by a stiff spring to ground on one unknown (1e12 and 1e13
  // beside entries of 2), masses 1.0 to 2.2: far below its values, the
  // shift's rounding exceeds the whole of lambda M x, and the library's
  // values there are no eigenvalues.
  for (const auto &spring : {std::make_pair(std::string("1e12"), 11),
                             std::make_pair(std::string("1e13"), 9)}) {
    const int n = spring.second == 11 ? 25 : 20;
    TripletMatrix k = tridiagonal(n, 2.0);
    k.add(spring.second, spring.second, atof(spring.first.c_str()));
    TripletMatrix masses(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
    for (int i = 0; i < n; ++i) {
      masses.add(i, i, 1.0 + 0.3 * (i % 5));
    }
    pencils["stiff_spring_" + spring.first] = EigenPencil_fromDenseSolve(1, k, masses);
  }

  // Buckling with geometric matrices of both signs on a chain.
  for (unsigned seed : {3u, 7u, 11u, 19u, 23u, 31u}) {
    pencils["buckling_" + std::to_string(seed)] = EigenPencil_fromDenseSolve(
        2, tridiagonal(30, 2.05), Eigen_indefiniteTridiagonal(30, seed));
  }
  return pencils;
}

const EigenPencil &pencil(const std::string &name) {
  static const std::map<std::string, EigenPencil> pencils = buildPencils();
  return pencils.at(name);
}

struct CompletenessCase {
  std::string name;
  std::string pencil;
  std::vector<std::string> options;
};

void PrintTo(const CompletenessCase &c, std::ostream *os) { *os << c.name; }

class LanczosCompleteness : public testing::TestWithParam<CompletenessCase> {};

TEST_P(LanczosCompleteness, ListsAsManyAsAskedAndAsExist) {
  const CompletenessCase &c = GetParam();
  Lanczos_runAndJudge(pencil(c.pencil), c.options);
}

std::vector<CompletenessCase> table() {
  std::vector<CompletenessCase> cases = {
      // The iteration ends with ERROR 3 after one value; near -50 the
      // library finds none of the five.
      {"shared_masses_error3", "shared_masses", {"-q=3", "-l=0.05"}},
      {"shared_masses_far_below", "shared_masses", {"-q=4", "-l=-50"}},
      {"shared_masses_all", "shared_masses", {"-q=5", "-l=-50"}},
      // A subspace of one more than asked: ERROR 1 after a few.
      {"long_chain_q10_d11", "long_chain", {"-q=10", "-d=11", "-l=1.00013"}},
      {"long_chain_q40_d41", "long_chain", {"-q=40", "-d=41", "-l=1.00013"}},
      // Both copies of each pair, and no farther value in place of one.
      {"cantilever_default", "cantilever", {}},
      {"cantilever_q6", "cantilever", {"-q=6"}},
      {"cantilever_simple", "cantilever_simple", {}},
      {"cantilever_buckling_default", "cantilever_buckling", {}},
      {"square_grid_q6", "square_grid", {"-q=6"}},
      {"square_grid_q9_above", "square_grid", {"-q=9", "-l=0.5"}},
      // A shift far below the values sought: vibration and the simple
      // problem.
      {"cantilever_far_shift", "cantilever", {"-q=2", "-l=-1.47e10"}},
      {"long_chain_far_shift", "long_chain", {"-q=3", "-l=-1e3"}},
      {"stiff_spring_1e12_far_shift", "stiff_spring_1e12", {"-q=5", "-l=-8.8e12"}},
      {"stiff_spring_1e13_far_shift", "stiff_spring_1e13", {"-q=3", "-l=-1e13"}},
      // Above every finite value: none exists where the run looks.
      {"shared_masses_above_all", "shared_masses", {"-q=2", "-l=10"}},
  };
  for (unsigned seed : {3u, 7u, 11u, 19u, 23u, 31u}) {
    const std::string name = "buckling_" + std::to_string(seed);
    cases.push_back({name + "_q3", name, {"-q=3"}});
    cases.push_back({name + "_q5_loose", name, {"-q=5", "-w=1e-3"}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, LanczosCompleteness, testing::ValuesIn(table()),
                         [](const testing::TestParamInfo<CompletenessCase> &info) {
                           return info.param.name;
                         });

// A buckling chain: springs k[0..n] (k[0] and k[n] to ground) in K, and a
// geometric matrix of both signs, g[i] [[1, -1], [-1, 1]] on unknowns i and
// i + 1 (n - 1 of them: G is singular, one eigenvalue is infinite).
struct BucklingChainCase {
  std::string name;
  std::vector<double> springs;
  std::vector<double> g;
  std::vector<std::string> options;
};

void PrintTo(const BucklingChainCase &c, std::ostream *os) { *os << c.name; }

class LanczosBucklingFarShift : public testing::TestWithParam<BucklingChainCase> {};

// Far below the values with a subspace of one more than asked, the
// iteration and the repair's searches deliver fewer than the values nearest
// the shift on both sides of it. The run lists those it found, each one of
// the nearest, and says how many it did not list; with no such line it
// lists them all.
TEST_P(LanczosBucklingFarShift, ListsTheNearestOrSaysHowManyAreMissing) {
  const BucklingChainCase &c = GetParam();
  const int n = static_cast<int>(c.g.size()) + 1;
  ASSERT_EQ(c.springs.size(), static_cast<size_t>(n) + 1);
  TripletMatrix k(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  TripletMatrix g(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    k.add(i, i, c.springs[i] + c.springs[i + 1]);
    if (i + 1 < n) {
      k.add(i, i + 1, -c.springs[i + 1]);
      g.add(i, i, c.g[i]);
      g.add(i + 1, i + 1, c.g[i]);
      g.add(i, i + 1, -c.g[i]);
    }
  }
  const EigenPencil p = EigenPencil_fromDenseSolve(2, k, g);
  const std::vector<double> sought = Lanczos_sought(p.finite, LanczosSettings_of(c.options));
  Workspace ws;
  ws.put("k.smb", p.K);
  ws.put("m.smb", p.B);
  std::vector<std::string> args = {"lanczos", "-n=" + std::to_string(n), "-t=2"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const ProgramResult r = ws.run(args);
  EXPECT_EQ(r.status, 0) << r.out;
  if (r.out.find("WARNING") == std::string::npos) {
    Lanczos_runAndJudge(p, c.options);
    return;
  }
  const std::vector<TableRow> rows = Report_tableRows(r.out);
  ASSERT_LT(rows.size(), sought.size()) << r.out;
  const std::string warning = "WARNING : " + std::to_string(sought.size() - rows.size()) +
                              " eigenvalues not listed, no eigenvector met the accuracy!\n";
  EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
  std::vector<double> unmatched = sought;
  for (const TableRow &row : rows) {
    const auto match = std::find_if(unmatched.begin(), unmatched.end(), [&](double v) {
      return fabs(row.eigenvalue - v) <= 1e-6 * fabs(v);
    });
    ASSERT_NE(match, unmatched.end()) << row.eigenvalue << " is none of the nearest\n" << r.out;
    unmatched.erase(match);
  }
}

std::vector<BucklingChainCase> bucklingChainTable() {
  return {
      {"q4_far_below_d5",
       {1.2123012540795959, 1.5350118467996972, 1.8936191572199577, 1.7878015073161559,
        1.8223422591935408, 0.77489479908539249, 1.9168542641981776, 1.735785059860625,
        0.99467384911587664, 1.7081038950790555, 1.9292722431294782, 1.614982106022502,
        1.6080209272987069, 1.7577911793229279, 1.818150742447368, 1.6717702986890717,
        0.61658639036926777, 0.81296966255055991, 0.68120234555328196, 1.1989562260901698,
        0.59846128198690418, 1.325917013258288, 1.8864395606671238},
       {-0.90976095117410227, 0.71495742338569168, 0.82455333581485935, 0.51893431199448292,
        0.62218155620095894, 0.19485195108890108, 0.61693735527084459, -0.064916196102445145,
        -0.18332926384398074, 0.40592199897121062, -0.069382242773739833, -0.37873499814824907,
        -0.47054227143065108, -0.12562657488571016, -0.23595482966395065, 0.50826513059582457,
        0.56819013697914822, 0.5965859231152506, 0.68962092729503843, -0.27549327727453243,
        -0.26113847689677794},
       {"-q=4", "-l=-49126.174883435167", "-d=5"}},
      // The value nearest the shift on the far side of it (-1196.9 against
      // -44.46) is not among those sought.
      {"q3_below_both_sides_d4",
       {1.0723753952712158, 0.79630349077943452, 1.9731531477915252, 1.1883213815164531,
        1.6807127112359102, 1.8421172509327002, 0.86863777844590584, 1.1607124452407245,
        0.5524903204090108, 1.7021050955170498, 0.92625889588218202, 1.9226547766235147,
        1.5075093562247912, 1.9230211812951625, 1.6233984835242397, 1.3810068472883472,
        0.87327418429879589, 0.95589135731890229, 0.98391213993293059, 1.3308867806545963,
        0.66088609482872751, 0.87032871804368406, 1.8182301057601342, 1.5516640380054292},
       {0.0082296413157285642, -0.97077805327538491, 0.3774736516002053, -0.61016954405425072,
        0.17614243606717905, -0.68373198411289415, 0.56787597559781, 0.907414452066716,
        0.8878724151768782, -0.0012768407074110755, -0.04950310186723228, -0.89087662698985715,
        -0.9147356487289382, 0.98743870425057501, -0.10064078158917078, 0.89507037991481364,
        0.080352092091677152, 0.58339308188362349, -0.41887556282738281, 0.47012857443372469,
        -0.98518001180244896, -0.65920688571812391},
       {"-q=3", "-l=-577.1393945006007", "-d=4"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, LanczosBucklingFarShift, testing::ValuesIn(bucklingChainTable()),
                         [](const testing::TestParamInfo<BucklingChainCase> &info) {
                           return info.param.name;
                         });

// A chain of 31 with a mass of 1e6 on its second unknown, -q=1 above 1.55
// in a subspace of 3: neither the iteration nor a search of that size
// delivers the value there. The run says that one exists and was not
// listed; it does not say that none exists, and writes no result file.
TEST(LanczosUndelivered, SaysValuesExistWhereTheCountShowsThem) {
  const std::vector<double> diagonal = {
      2.3047450139243968, 3.5805907260906142, 2.4766591468752353, 1.9362862906010989,
      3.1569393756855595, 3.1101598232170646, 2.6782492669577422, 2.9173336222755886,
      2.4861270661099804, 1.8573755462183215, 2.7064051533302935, 2.8910309266592753,
      2.040047379397512, 2.5280259341470819, 2.2051694189458173, 1.6549491772391121,
      1.9866726915378734, 2.554417918603205, 2.8334265978074606, 2.7585373228471348,
      2.8735270363452661, 2.415546611240321, 2.9995479410139954, 2.8077903977241094,
      2.5324903685525495, 2.9773262533799767, 2.7653509618652272, 2.4229910853278556,
      1.9534857595443105, 1.8087231650286091, 1.4531453872317162};
  const std::vector<double> offDiagonal = {
      -1.6089638578833452, -1.9716268682072693, -0.50503227866796574, -1.4312540119331332,
      -1.7256853637524265, -1.3844744594646381, -1.2937748074931044, -1.6235588147824844,
      -0.86256825132749571, -0.99480729489082576, -1.7115978584394678, -1.1794330682198075,
      -0.86061431117770471, -1.6674116229693769, -0.53775779597644036, -1.1171913812626717,
      -0.8694813102752017, -1.6849366083280035, -1.1484899894794571, -1.6100473333676777,
      -1.2634797029775884, -1.1520669082627326, -1.8474810327512625, -0.96030936497284669,
      -1.572181003579703, -1.4051452498002737, -1.3602057120649538, -1.0627853732629018,
      -0.89070038628140868, -0.9180227787472004};
  const std::vector<double> masses = {
      1.726636424255231, 1000000.6817775418, 1.6742623823147917, 1.978402342624259,
      0.5235789989903703, 1.0455440800914761, 0.75201846968959463, 1.1032811927867952,
      0.93698601079585297, 0.73317680941500507, 0.66642430315017198, 0.75528760661534311,
      1.6438214447380788, 1.6320815793546619, 1.8722905723301588, 0.51209504765300617,
      1.4352426462145449, 1.2328567825577985, 0.96688225199031264, 1.5950666886509346,
      1.2995082371511648, 0.81647430330500081, 1.3808442124099902, 1.5544627055196647,
      1.9284358950208007, 1.0751101780832431, 1.4170104840323847, 1.6799944277698795,
      1.7217705866805024, 0.90152459016351649, 0.78079087844826023};
  const int n = static_cast<int>(diagonal.size());
  TripletMatrix k(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  TripletMatrix m(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    k.add(i, i, diagonal[i]);
    if (i + 1 < n) {
      k.add(i, i + 1, offDiagonal[i]);
    }
    m.add(i, i, masses[i]);
  }
  const double lower = 1.5523892087352524;
  const std::vector<double> values = Eigen_finiteEigenvalues(k, m);
  ASSERT_GT(std::count_if(values.begin(), values.end(), [&](double v) { return v >= lower; }), 0);
  Workspace ws;
  ws.put("k.smb", k);
  ws.put("m.smb", m);
  const ProgramResult r = ws.run({"lanczos", "-n=31", "-a=k.smb", "-b=m.smb", "-q=1", "-d=3",
                                  "-l=1.5523892087352524"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<TableRow> rows = Report_tableRows(r.out);
  if (rows.empty()) {
    EXPECT_EQ(r.out.find("No eigenvalues found"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WARNING : 1 eigenvalues not listed, no eigenvector met the accuracy!\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
  } else {
    // Where a value is delivered it is the one sought.
    ASSERT_EQ(rows.size(), 1u);
    const double want = *std::find_if(values.begin(), values.end(),
                                      [&](double v) { return v >= lower; });
    EXPECT_NEAR(rows[0].eigenvalue, want, 1e-6 * want);
  }
}

}  // namespace
