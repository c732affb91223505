#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A mapped table is zeroed and writable over all of its bytes, starts on a
// huge page when it is large, and goes away whole.
TEST(MappedTable, IsZeroedWritableAndAlignedWhenLarge) {
  constexpr size_t kHuge = size_t{2} << 20;
  for (const size_t bytes : {size_t{1}, size_t{4096}, size_t{4097}, platform::kMappedTableBytes - 1,
                             platform::kMappedTableBytes, kHuge + 1, 3 * kHuge}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(platform::map_table(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; }));
    std::memset(p, 0xab, bytes);
    EXPECT_EQ(p[bytes - 1], 0xab);
    if (bytes >= platform::kMappedTableBytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHuge, 0u);
    }
    platform::unmap_table(p, bytes);
  }
  platform::unmap_table(nullptr, 10);  // nothing to free
}

}  // namespace
