/*
 * Prices each way of computing a determinant as a count of terms, prefixes or entries times a
 * fixed cost per step, and sets the row limits within which chains and pieces may be used.
 */
#include "invert/determinant_costs.h"

#include "invert/chain/blocked_chain.h"
#include "invert/expansion/lane_pieces.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {

bool SharesChain(DeterminantWay way, std::uint32_t n, unsigned threads) {
  return way == DeterminantWay::kDoubles && threads > 1 && n >= kSmallestSharedRows && n <= kLargestBlockedRows;
}

// Sharing spreads only the making of terms: one thread still adds them in order, so the wait keeps
// the full adding cost. The wide type ignores `shared`.
ChainCost MatrixExpansionCost(DeterminantWay way, std::uint32_t n, bool shared) {
  const double terms = ExpansionTerms(n);
  if (way == DeterminantWay::kWide) return {terms * kCostPerWideTerm, terms * kCostPerWideTerm};
  if (shared) return {terms * (kCostPerMadeTerm + kCostPerChainedTerm), terms * kCostPerChainedTerm};
  return {terms * kCostPerTerm, terms * kCostPerTerm};
}

double MinorExpansionCost(DeterminantWay way, std::uint32_t m) {
  return ExpansionTerms(m) * (way == DeterminantWay::kDoubles ? kCostPerLaneTerm : kCostPerWideTerm);
}

bool MayChainMinor(std::uint32_t m) { return m > kBlockRows && m <= kLargestBlockedRows; }

double ChainedMinorCost(std::uint32_t m) { return ExpansionTerms(m) * kCostPerLoneChainTerm; }

// The minors have n - 1 rows, so this leaves each more than kPieceRows.
bool MayPiece(std::uint32_t n) { return n > kPieceRows + 1 && n <= 16; }

// Counts the whole matrix's non-zeros, slightly more than one minor holds.
double NonZeroMinorSetUp(const DeterminantPlan& plan) {
  return static_cast<double>(plan.pattern.columns.size() + plan.n) * kCostPerNonZeroMinorEntry;
}

double WalkCost(const WalkMap& map) { return map.prefixes * kCostPerWalkedPrefix + map.terms * kCostPerMappedTerm; }

}  // namespace matrix
