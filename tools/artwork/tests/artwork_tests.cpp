/*
 * Checks on small in-memory images that BMP encoding loses nothing and that the pure black count
 * can be set exactly.
 */
#include <gtest/gtest.h>

#include "image.h"

using artwork::Image;
using artwork::Rgb;

TEST(Bmp, RoundTripsOddWidths) {
  Image img(3, 2, Rgb{10, 20, 30});
  img.set(2, 1, Rgb{1, 2, 3});
  const auto bytes = artwork::encode_bmp(img);
  // Three 3-byte pixels make 9 bytes, padded to 12 per row, after 54 header bytes.
  EXPECT_EQ(bytes.size(), 54u + 2 * 12);
  Image back;
  ASSERT_TRUE(artwork::decode_bmp(bytes, back));
  EXPECT_EQ(back, img);
}

TEST(ExactBlack, PicksTheMostOutsidePixelsAndLiftsTheRest) {
  Image img(4, 1);  // all pure black
  // The score is x, so columns 2 and 3 stay black while 0 and 1 are lifted.
  artwork::set_black_exactly(img, 2, [](int x, int) { return x; });
  EXPECT_EQ(img.count_black(), 2u);
  EXPECT_EQ(img.at(3, 0), artwork::kPureBlack);
  EXPECT_EQ(img.at(0, 0), (Rgb{1, 1, 1}));
}
