// The one container of both programs: a list of separately allocated
// elements reached through a slot array that is always exactly as long as
// the list. Elements never move, so a reference to one stays valid until the
// element itself is released.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace matrix {

template <typename T>
class ElementList;

using Row = ElementList<double>;
using Matrix = ElementList<Row>;

// The two ordering functions every list carries, part of the container's
// contract: a list keeps them, copies and swaps them, and hands them out
// (Greater, Less), though neither program sorts or searches with them. A
// list of numbers or of rows starts with these.
//
// 1 when the first number is greater (0 when either is not a number).
inline int NumberGreater(const double* first, const double* second);
// 1 when the first number is less, or when either is not a number.
inline int NumberLess(const double* first, const double* second);
// Rows are ordered by their element counts, compared unsigned.
inline int RowGreater(const Row* first, const Row* second);
inline int RowLess(const Row* first, const Row* second);

// The ordering functions a new list of T starts with.
template <typename T>
struct ElementOrder;

template <>
struct ElementOrder<double> {
  static constexpr int (*kGreater)(const double*, const double*) = NumberGreater;
  static constexpr int (*kLess)(const double*, const double*) = NumberLess;
};

template <>
struct ElementOrder<Row> {
  static constexpr int (*kGreater)(const Row*, const Row*) = RowGreater;
  static constexpr int (*kLess)(const Row*, const Row*) = RowLess;
};

template <typename T>
class ElementList {
 public:
  using Compare = int (*)(const T*, const T*);

  ElementList() = default;

  // A copy is deep: new elements with equal values, grown one append at a
  // time, sharing nothing with the source.
  ElementList(const ElementList& source) : greater(source.greater), less(source.less) {
    for (std::uint32_t i = 0; i < source.count; ++i) {
      AppendNew();
      Last() = source.At(i);
    }
  }

  ElementList(ElementList&& source) noexcept
      : items(source.items), count(source.count), greater(source.greater), less(source.less) {
    source.items = nullptr;
    source.count = 0;
  }

  ElementList& operator=(const ElementList& source) {
    if (this != &source) {
      ElementList copy(source);
      Swap(copy);
    }
    return *this;
  }

  ElementList& operator=(ElementList&& source) noexcept {
    if (this != &source) {
      Clear();
      Swap(source);
    }
    return *this;
  }

  ~ElementList() { Clear(); }

  // Appends one newly made element (a number of undefined value, or an
  // empty row); throws std::bad_alloc when memory runs out. The slot array
  // grows by one, in place where the allocator can, so a long run of
  // appends does not copy the whole array each time.
  bool AppendNew() {
    if (count == UINT32_MAX) throw std::bad_alloc();
    T* element = new T;
    T** grown = static_cast<T**>(std::realloc(items, sizeof(T*) * (count + std::size_t{1})));
    if (grown == nullptr) {
      delete element;
      throw std::bad_alloc();
    }
    items = grown;
    items[count] = element;
    ++count;
    return true;
  }

  // The element at index Count() - 1; the list must not be empty.
  T& Last() { return *items[count - 1]; }
  const T& Last() const { return *items[count - 1]; }

  // Element i; i must be less than Count().
  T& At(std::uint32_t i) { return *items[i]; }
  const T& At(std::uint32_t i) const { return *items[i]; }

  std::uint32_t Count() const { return count; }

  // Releases every element and the slot array; the ordering functions stay
  // and the list can be appended to again.
  bool Clear() {
    for (std::uint32_t i = 0; i < count; ++i) delete items[i];
    ReleaseSlots();
    items = nullptr;
    count = 0;
    return true;
  }

  Compare Greater() const { return greater; }
  Compare Less() const { return less; }

 private:
  // Frees the slot array of a non-empty list and nothing else; only Clear
  // may call it, right before it forgets the array.
  void ReleaseSlots() {
    if (count > 0) std::free(items);
  }

  void Swap(ElementList& other) noexcept {
    std::swap(items, other.items);
    std::swap(count, other.count);
    std::swap(greater, other.greater);
    std::swap(less, other.less);
  }

  T** items = nullptr;
  std::uint32_t count = 0;
  Compare greater = ElementOrder<T>::kGreater;
  Compare less = ElementOrder<T>::kLess;
};

inline int NumberGreater(const double* first, const double* second) { return *first > *second ? 1 : 0; }

inline int NumberLess(const double* first, const double* second) {
  return (*first < *second || *first != *first || *second != *second) ? 1 : 0;
}

inline int RowGreater(const Row* first, const Row* second) { return first->Count() > second->Count() ? 1 : 0; }

inline int RowLess(const Row* first, const Row* second) { return first->Count() < second->Count() ? 1 : 0; }

}  // namespace matrix
