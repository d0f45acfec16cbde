// SPDX-License-Identifier: GPL-3.0-or-later
// Target file sizes: the sizes typed, and the quality search against encoders of known sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/size_target.h"

namespace kavlo {
namespace {

TEST(ByteSizeTest, TypedSizes) {
  const struct {
    const char* text;
    int32_t bytes;  // 0: refused
  } cases[] = {{"500K", 500000}, {"500k", 500000}, {"2M", 2000000}, {" 200K ", 200000}, {"150001", 150001},
               {"1", 1},         {"0", 0},         {"0K", 0},       {"", 0},            {"K", 0},
               {"1.5M", 0},      {"-5K", 0},       {"5G", 0},       {"3000M", 0},       {"99999999999", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t bytes = -1;
    EXPECT_EQ(ParseByteSize(c.text, bytes), c.bytes != 0);
    if (c.bytes != 0) {
      EXPECT_EQ(bytes, c.bytes);
      int32_t again = 0;
      ASSERT_TRUE(ParseByteSize(ByteSizeText(bytes), again));
      EXPECT_EQ(again, bytes);
    }
  }
  EXPECT_EQ(ByteSizeText(500000), "500K");
  EXPECT_EQ(ByteSizeText(2000000), "2M");
  EXPECT_EQ(ByteSizeText(150001), "150001");
}

// An encoder whose output at quality q has sizes[q] bytes, counting its encodes.
struct TFakeEncoder {
  std::vector<int> sizes;
  std::vector<int> asked;
  std::string operator()(int quality) {
    asked.push_back(quality);
    return std::string(static_cast<size_t>(sizes.at(static_cast<size_t>(quality))), 'x');
  }
};

std::vector<int> Sizes(int (*size)(int)) {
  std::vector<int> sizes(101);
  for (int q = 0; q <= 100; ++q) sizes[static_cast<size_t>(q)] = size(q);
  return sizes;
}

// The largest quality that fits, found by trying every one.
int ExactAnswer(const std::vector<int>& sizes, int64_t maxBytes, int lowest, int highest) {
  for (int q = highest; q >= lowest; --q)
    if (sizes[static_cast<size_t>(q)] <= maxBytes) return q;
  return -1;
}

TEST(SizeSearchTest, Table) {
  const std::vector<int> linear = Sizes([](int q) { return 1000 * q; });
  // Like a JPEG of a photo: slow growth, then steep near the top.
  const std::vector<int> steep = Sizes([](int q) { return 20000 + 400 * q + (q > 90 ? 30000 * (q - 90) : 0); });
  const struct {
    const char* name;
    const std::vector<int>* sizes;
    int64_t maxBytes;
    int highest;
    int quality;  // the answer expected
    bool fits;
    int encodes;  // exactly this many, 0: at most kMaxSizeEncodes
  } cases[] = {
      {"fits at the quality in force", &linear, 100000, 100, 100, true, 1},
      {"fits below the quality in force", &linear, 95000, 95, 95, true, 1},
      {"half", &linear, 50000, 100, 50, true, 0},
      {"between two qualities", &linear, 50500, 100, 50, true, 0},
      {"just under the top, one step below it", &linear, 99000, 100, 98, true, 0},
      {"only the lowest", &linear, 1000, 100, 1, true, 0},
      {"nothing fits", &linear, 999, 100, 1, false, 0},
      {"nothing fits, small range", &linear, 10, 3, 1, false, 0},
      {"steep top", &steep, 100000, 100, 91, true, 0},
      {"steep, quality capped at 95", &steep, 60000, 95, 90, true, 0},
      {"range of one", &linear, 10, 1, 1, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeEncoder encoder{*c.sizes, {}};
    const TSizeSearch found = FitQuality(c.maxBytes, kLowestSearchQuality, c.highest, [&](int q) { return encoder(q); });
    EXPECT_EQ(found.Quality, c.quality);
    EXPECT_EQ(found.Fits, c.fits);
    EXPECT_EQ(found.Bytes.size(), static_cast<size_t>((*c.sizes)[static_cast<size_t>(c.quality)]));
    EXPECT_EQ(found.Encodes, static_cast<int>(encoder.asked.size()));
    if (c.encodes != 0) {
      EXPECT_EQ(found.Encodes, c.encodes);
    }
    EXPECT_LE(found.Encodes, kMaxSizeEncodes);
    EXPECT_EQ(encoder.asked.front(), c.highest) << "the quality in force is tried first";
  }
}

// Over every limit and every quality in force: never more than seven encodes, the answer always
// one of them, fitting whenever the lowest quality fits, and at most one quality step below the
// largest that fits (six bisections cannot tell a hundred qualities apart).
TEST(SizeSearchTest, EveryLimitAndQuality) {
  const std::vector<int> sizes = Sizes([](int q) { return 1000 * q + 7; });
  for (int highest = 1; highest <= 100; ++highest) {
    for (int64_t maxBytes = 0; maxBytes <= 101000; maxBytes += 500) {
      TFakeEncoder encoder{sizes, {}};
      const TSizeSearch found = FitQuality(maxBytes, 1, highest, [&](int q) { return encoder(q); });
      const int exact = ExactAnswer(sizes, maxBytes, 1, highest);
      ASSERT_LE(found.Encodes, kMaxSizeEncodes) << highest << " " << maxBytes;
      ASSERT_EQ(found.Fits, exact >= 1) << highest << " " << maxBytes;
      if (exact >= 1) {
        ASSERT_LE(found.Quality, exact);
        ASSERT_GE(found.Quality, exact - 1) << highest << " " << maxBytes;
      } else {
        ASSERT_EQ(found.Quality, 1);
      }
      ASSERT_EQ(found.Bytes.size(), static_cast<size_t>(sizes[static_cast<size_t>(found.Quality)]));
    }
  }
}

// However few encodes are allowed, a search where nothing fits ends on the lowest quality, the
// smallest file there is.
TEST(SizeSearchTest, FewEncodesStillEndOnTheLowest) {
  const std::vector<int> sizes = Sizes([](int q) { return 1000 * q; });
  for (int maxEncodes = 2; maxEncodes <= kMaxSizeEncodes; ++maxEncodes) {
    TFakeEncoder encoder{sizes, {}};
    const TSizeSearch found = FitQuality(10, 1, 100, [&](int q) { return encoder(q); }, maxEncodes);
    EXPECT_EQ(found.Quality, 1) << maxEncodes;
    EXPECT_LE(found.Encodes, maxEncodes);
  }
}

}  // namespace
}  // namespace kavlo
