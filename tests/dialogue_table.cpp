// Writes the table of dialogues the cross-target check runs: the answers of
// every end-to-end case, then a few hundred dialogues from a seeded
// generator, for both programs and sizes up to 7, and sparse matrices of
// decimals whose inverses walk their non-zero terms, up to 66x66, past the
// 64 columns one word's sets hold. Each goes to a file
// NNNN.matmul or NNNN.matinv in the given folder, and a line of the file
// "names" says what it is.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "tests/dialogue_cases.h"

namespace matrix::testing {
namespace {

// The kinds of answer a generated dialogue is made of.
enum class Answers {
  kDecimals,       // typed decimals of up to four places
  kSmallIntegers,  // exact cancellations, singular matrices
  kZeros,          // zeros of both signs among small integers
  kInfinities,     // 1e999 and -1e999 among decimals
  kWideProducts,   // products that leave the double range
  kDenormals,      // denormals, and products that round into them
  kGarbage,        // answers that are not numbers, or only begin with one
  kMixed,          // a little of everything
  kCount
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // One answer to an entry question.
  std::string Entry(Answers kind) {
    switch (kind) {
      case Answers::kDecimals: {
        const int places = Pick(0, 4);
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", places, Uniform(-100, 100));
        return text;
      }
      case Answers::kSmallIntegers:
        return std::to_string(Pick(-3, 3));
      case Answers::kZeros: {
        const char* zeros[] = {"0", "-0", "0.0", "-0.000", "+0", "0e5", "-0e-5"};
        return Pick(0, 2) == 0 ? zeros[Pick(0, 6)] : std::to_string(Pick(-2, 2));
      }
      case Answers::kInfinities:
        return Pick(0, 4) == 0 ? (Pick(0, 1) == 0 ? "1e999" : "-1e999") : Entry(Answers::kDecimals);
      case Answers::kWideProducts: {
        char text[32];
        std::snprintf(text, sizeof text, "%.5ge%d", Uniform(-10, 10), Pick(-320, 308));
        return text;
      }
      case Answers::kDenormals: {
        const char* small[] = {"4.9e-324", "-4.9e-324", "1e-310", "2.5e-320", "2.2250738585072014e-308",
                               "1e-300",   "3e300",     "0.5",    "1",        "-2"};
        return small[Pick(0, 9)];
      }
      case Answers::kGarbage: {
        const char* garbage[] = {"abc", "",    "  12x", "1e",  "-.",   "0x10",  "+",     ".5.5", "1,5",
                                 "\t7", "- 3", "1d3",   "-.5", "1E+2", "\2405", "12abc", "."};
        return Pick(0, 2) == 0 ? Entry(Answers::kDecimals) : garbage[Pick(0, 16)];
      }
      case Answers::kMixed:
      case Answers::kCount:
        break;
    }
    return Entry(static_cast<Answers>(Pick(0, static_cast<int>(Answers::kMixed) - 1)));
  }

  // A count, mostly the size meant, now and then one that ends the run.
  std::string Count(int size) {
    const char* bad[] = {"0", "-1", "x", "", "-2147483648"};
    const char* odd[] = {" ", "+", ""};
    if (Pick(0, 30) == 0) return bad[Pick(0, 4)];
    const std::string text = odd[Pick(0, 2)] + std::to_string(size);
    return Pick(0, 10) == 0 ? text + ".9" : text;
  }

  std::string Matmul(Answers kind) {
    const int r = Pick(1, 7), n = Pick(1, 7), m = Pick(1, 7);
    std::string text = Count(r) + "\n" + Count(n) + "\n";
    for (int i = 0; i < r * n; ++i) text += Entry(kind) + "\n";
    text += Count(m) + "\n";
    for (int i = 0; i < n * m; ++i) text += Entry(kind) + "\n";
    return EndEarly(text);
  }

  std::string Matinv(Answers kind) {
    const int n = Pick(1, 7);
    std::string text = Count(n) + "\n";
    for (int i = 0; i < n * n; ++i) text += Entry(kind) + "\n";
    return EndEarly(text);
  }

  // An n x n matrix of decimals within `shape`, zeros of both signs
  // elsewhere.
  template <typename Shape>
  std::string Sparse(int n, const Shape& shape) {
    std::string text = std::to_string(n) + "\n";
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c)
        text += (shape(r, c) ? Entry(Answers::kDecimals) : Pick(0, 1) == 0 ? "0" : "-0") + "\n";
    }
    return text;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

  // Now and then the answers stop short, so the last line is read again.
  std::string EndEarly(const std::string& text) {
    if (Pick(0, 12) != 0) return text;
    return text.substr(0, static_cast<std::size_t>(Pick(0, static_cast<int>(text.size()))));
  }

  std::mt19937_64 random_;
};

}  // namespace
}  // namespace matrix::testing

int main(int argc, char** argv) {
  using namespace matrix::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::ofstream names(folder + "/names");
  int index = 0;
  const auto add = [&](Program program, const std::string& name, const std::string& input) {
    char file[32];
    std::snprintf(file, sizeof file, "%04d.%s", ++index, program == Program::kMatmul ? "matmul" : "matinv");
    std::ofstream(folder + "/" + file, std::ios::binary) << input;
    names << file << '\t' << name << '\n';
  };
  for (const CaseTable& table : AllCaseTables()) {
    for (const RunCase& c : table.cases) add(table.program, c.name, c.input);
  }
  Generator generator(20261222);
  for (int i = 0; i < 320; ++i) {
    const auto kind = static_cast<Answers>(i / 2 % static_cast<int>(Answers::kCount));
    const std::string name = "generated, kind " + std::to_string(static_cast<int>(kind));
    if (i % 2 == 0) {
      add(Program::kMatmul, name, generator.Matmul(kind));
    } else {
      add(Program::kMatinv, name, generator.Matinv(kind));
    }
  }
  const auto band = [](int width) { return [width](int r, int c) { return c - r <= width && r - c <= width; }; };
  add(Program::kMatinv, "tridiagonal 20x20", generator.Sparse(20, band(1)));
  add(Program::kMatinv, "pentadiagonal 14x14", generator.Sparse(14, band(2)));
  add(Program::kMatinv, "blocks of four, 16x16", generator.Sparse(16, [](int r, int c) { return r / 4 == c / 4; }));
  add(Program::kMatinv, "arrow 30x30", generator.Sparse(30, [](int r, int c) { return r == 0 || c == 0 || r == c; }));
  add(Program::kMatinv, "upper Hessenberg band 16x16",
      generator.Sparse(16, [](int r, int c) { return c - r >= -1 && c - r <= 3; }));
  add(Program::kMatinv, "upper bidiagonal 66x66",
      generator.Sparse(66, [](int r, int c) { return c == r || c == r + 1; }));
  add(Program::kMatinv, "cycle 66x66", generator.Sparse(66, [](int r, int c) { return c == r || c == (r + 1) % 66; }));
  return names ? 0 : 1;
}
