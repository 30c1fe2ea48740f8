#include "invert/exact/modular_determinant.h"

#include <utility>

namespace matrix {

namespace {

// Residues are below 2^31, so every product fits in 64 bits.
std::uint32_t MultiplyModulo(std::uint64_t a, std::uint64_t b, std::uint32_t prime) {
  return static_cast<std::uint32_t>(a * b % prime);
}

// base^exponent modulo `prime`, by squaring.
std::uint32_t PowerModulo(std::uint32_t base, std::uint64_t exponent, std::uint32_t prime) {
  std::uint32_t result = 1;
  for (; exponent > 0; exponent >>= 1) {
    if ((exponent & 1) != 0) result = MultiplyModulo(result, base, prime);
    base = MultiplyModulo(base, base, prime);
  }
  return result;
}

// Fermat: a^(p - 2) is a's inverse for a not 0.
std::uint32_t InverseModulo(std::uint32_t a, std::uint32_t prime) { return PowerModulo(a, prime - 2, prime); }

std::uint32_t Negate(std::uint32_t a, std::uint32_t prime) { return a == 0 ? 0 : prime - a; }

// m modulo `prime`, row by row.
std::vector<std::uint32_t> Residues(const IntegerForm& form, std::uint32_t prime) {
  std::vector<std::uint32_t> residues(form.entries.size());
  for (std::size_t i = 0; i < residues.size(); ++i) {
    const IntegerEntry& entry = form.entries[i];
    const auto odd = static_cast<std::uint32_t>(entry.odd % prime);
    const std::uint32_t value = MultiplyModulo(odd, PowerOfTwoModulo(entry.exponent, prime), prime);
    residues[i] = entry.negative ? Negate(value, prime) : value;
  }
  return residues;
}

// Row r of the n x n residues `m` minus `factor` times row s, from column
// `from` on.
void SubtractRow(std::vector<std::uint32_t>& m, std::uint32_t n, std::uint32_t r, std::uint32_t s, std::uint32_t factor,
                 std::uint32_t from, std::uint32_t prime) {
  for (std::uint32_t c = from; c < n; ++c) {
    const std::uint32_t product = MultiplyModulo(factor, m[std::size_t{s} * n + c], prime);
    std::uint32_t& x = m[std::size_t{r} * n + c];
    x = x >= product ? x - product : x + (prime - product);
  }
}

// Brings the n x n residues `a` to upper triangular form by row operations,
// applying each also to the n x n `b` (none when b is empty), and returns
// the determinant of `a` as it was; 0 stops it.
std::uint32_t Eliminate(std::vector<std::uint32_t>& a, std::vector<std::uint32_t>& b, std::uint32_t n,
                        std::uint32_t prime) {
  std::uint32_t determinant = 1;
  const auto row_swap = [n](std::vector<std::uint32_t>& m, std::uint32_t r, std::uint32_t s) {
    for (std::uint32_t c = 0; c < n; ++c) std::swap(m[std::size_t{r} * n + c], m[std::size_t{s} * n + c]);
  };
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint32_t pivot = k;
    while (pivot < n && a[std::size_t{pivot} * n + k] == 0) ++pivot;
    if (pivot == n) return 0;
    if (pivot != k) {
      row_swap(a, pivot, k);
      if (!b.empty()) row_swap(b, pivot, k);
      determinant = Negate(determinant, prime);
    }
    const std::uint32_t diagonal = a[std::size_t{k} * n + k];
    determinant = MultiplyModulo(determinant, diagonal, prime);
    const std::uint32_t inverse = InverseModulo(diagonal, prime);
    for (std::uint32_t r = k + 1; r < n; ++r) {
      const std::uint32_t factor = MultiplyModulo(a[std::size_t{r} * n + k], inverse, prime);
      if (factor == 0) continue;
      SubtractRow(a, n, r, k, factor, k, prime);
      if (!b.empty()) SubtractRow(b, n, r, k, factor, 0, prime);
    }
  }
  return determinant;
}

}  // namespace

std::uint32_t PowerOfTwoModulo(std::int64_t exponent, std::uint32_t prime) {
  // 2^-1 is (p + 1) / 2.
  const std::uint32_t base = exponent >= 0 ? 2 : (prime + 1) / 2;
  return PowerModulo(base, exponent >= 0 ? exponent : -exponent, prime);
}

std::uint32_t DeterminantModulo(const IntegerForm& form, std::uint32_t prime) {
  std::vector<std::uint32_t> a = Residues(form, prime);
  std::vector<std::uint32_t> none;
  return Eliminate(a, none, form.n, prime);
}

// The inverse by elimination of [m | I], then the adjugate as det(m) m^-1.
std::uint32_t AdjugateModulo(const IntegerForm& form, std::uint32_t prime, std::vector<std::uint32_t>& adjugate) {
  const std::uint32_t n = form.n;
  std::vector<std::uint32_t> a = Residues(form, prime);
  adjugate.assign(std::size_t{n} * n, 0);
  for (std::uint32_t k = 0; k < n; ++k) adjugate[std::size_t{k} * n + k] = 1;
  const std::uint32_t determinant = Eliminate(a, adjugate, n, prime);
  if (determinant == 0) return 0;
  // Back substitution: each row divided by its pivot, then cleared above.
  for (std::uint32_t k = n; k-- > 0;) {
    const std::uint32_t inverse = InverseModulo(a[std::size_t{k} * n + k], prime);
    for (std::uint32_t c = 0; c < n; ++c) {
      std::uint32_t& x = adjugate[std::size_t{k} * n + c];
      x = MultiplyModulo(x, inverse, prime);
    }
    for (std::uint32_t r = 0; r < k; ++r) {
      const std::uint32_t factor = a[std::size_t{r} * n + k];
      if (factor != 0) SubtractRow(adjugate, n, r, k, factor, 0, prime);
    }
  }
  for (std::uint32_t& x : adjugate) x = MultiplyModulo(x, determinant, prime);
  return determinant;
}

std::int64_t FromResidues(std::uint32_t first, std::uint32_t p, std::uint32_t second, std::uint32_t q) {
  const std::uint64_t prime_p = kPrimes[p], prime_q = kPrimes[q];
  // x = first + p k, with k = (second - first) / p modulo q.
  const std::uint32_t difference = static_cast<std::uint32_t>((second + prime_q - first % prime_q) % prime_q);
  const std::uint32_t k =
      MultiplyModulo(difference, InverseModulo(static_cast<std::uint32_t>(prime_p % prime_q), kPrimes[q]), kPrimes[q]);
  const std::uint64_t modulus = prime_p * prime_q;
  const std::uint64_t x = first + prime_p * k;
  return x > modulus / 2 ? -static_cast<std::int64_t>(modulus - x) : static_cast<std::int64_t>(x);
}

}  // namespace matrix
