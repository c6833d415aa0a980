#include "common/exception/backtrace_replacements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// libbacktrace's sorted entries: a key, then data that must travel with it.
template <std::size_t Size>
struct Record {
  std::uint64_t key;
  unsigned char rest[Size - sizeof(std::uint64_t)];
};

template <std::size_t Size>
int CompareKeys(const void* a, const void* b) {
  const auto ka = static_cast<const Record<Size>*>(a)->key;
  const auto kb = static_cast<const Record<Size>*>(b)->key;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Sorts records with repeated keys, each tagged with its place in the input:
// they must come out by key, whole, and in input order among equal keys.
template <std::size_t Size>
void ExpectSortedStably() {
  SCOPED_TRACE(Size);
  constexpr std::uint64_t kKeys[] = {5, 3, 9, 3, 1, 5, 5, 0, 9, 2, 3, 7};
  std::vector<Record<Size>> records(std::size(kKeys));
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].key = kKeys[i];
    std::memset(records[i].rest, static_cast<int>(i), sizeof(records[i].rest));
  }
  backtrace_qsort(records.data(), records.size(), Size, CompareKeys<Size>);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const unsigned char tag = records[i].rest[0];
    EXPECT_EQ(records[i].key, kKeys[tag]) << "record " << i << " lost its data";
    EXPECT_EQ(std::memcmp(records[i].rest, std::vector<unsigned char>(sizeof(records[i].rest), tag).data(),
                          sizeof(records[i].rest)),
              0);
    if (i == 0) continue;
    EXPECT_LE(records[i - 1].key, records[i].key);
    if (records[i - 1].key == records[i].key) {
      EXPECT_LT(records[i - 1].rest[0], tag);
    }
  }
}

TEST(BacktraceReplacementsTest, SortOrdersWholeEntriesStablyWhateverTheirSize) {
  ExpectSortedStably<16>();
  ExpectSortedStably<24>();
  ExpectSortedStably<32>();
  ExpectSortedStably<40>();  // a size libbacktrace does not use: the C library's sort
  backtrace_qsort(nullptr, 0, 24, CompareKeys<24>);
}

TEST(BacktraceReplacementsTest, VectorGrowsKeepingItsBytesAndHandsOverOneBlock) {
  backtrace_vector vec{nullptr, 0, 0};
  // Many small appends, as libbacktrace builds its tables: every byte written
  // stays where it was through each reallocation.
  for (int i = 0; i < 3000; ++i) {
    auto* slot =
        static_cast<std::uint32_t*>(backtrace_vector_grow(nullptr, sizeof(std::uint32_t), nullptr, nullptr, &vec));
    ASSERT_NE(slot, nullptr);
    *slot = static_cast<std::uint32_t>(i * 7);
  }
  ASSERT_EQ(vec.size, 3000 * sizeof(std::uint32_t));
  ASSERT_EQ(backtrace_vector_release(nullptr, &vec, nullptr, nullptr), 1);
  EXPECT_EQ(vec.alloc, 0u);
  // Growing after a release still works and keeps the bytes.
  *static_cast<std::uint32_t*>(backtrace_vector_grow(nullptr, sizeof(std::uint32_t), nullptr, nullptr, &vec)) = 1;

  void* block = backtrace_vector_finish(nullptr, &vec, nullptr, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(vec.base, nullptr);
  EXPECT_EQ(vec.size, 0u);
  EXPECT_EQ(vec.alloc, 0u);
  const auto* values = static_cast<const std::uint32_t*>(block);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(values[i], static_cast<std::uint32_t>(i * 7)) << i;
  EXPECT_EQ(values[3000], 1u);
  backtrace_free(nullptr, block, 3001 * sizeof(std::uint32_t), nullptr, nullptr);
}

TEST(BacktraceReplacementsTest, ReleasingAnEmptyVectorGivesItsBlockBack) {
  // libbacktrace frees a vector by releasing it with nothing in use.
  backtrace_vector vec{nullptr, 0, 0};
  ASSERT_NE(backtrace_vector_grow(nullptr, 64, nullptr, nullptr, &vec), nullptr);
  vec.alloc += vec.size;
  vec.size = 0;
  EXPECT_EQ(backtrace_vector_release(nullptr, &vec, nullptr, nullptr), 1);
  EXPECT_EQ(vec.base, nullptr);
  EXPECT_EQ(vec.alloc, 0u);
  // And an empty vector that never held anything.
  EXPECT_EQ(backtrace_vector_release(nullptr, &vec, nullptr, nullptr), 1);
}

}  // namespace
