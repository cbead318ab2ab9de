// A mask picture's shape, built row by row: the rectangles keep exactly the
// dark pixels and come in the bands a window-system region takes as they are.
#include "core/view/mask_shape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qk5 {
namespace {

// Rows of '#' (a dark pixel, kept) and '.' (a light one, cut).
MaskShape shapeOf(const std::vector<std::string>& rows) {
  MaskShape shape;
  for (const std::string& row : rows) {
    std::vector<uint8_t> rgb;
    for (char c : row) {
      const uint8_t v = c == '#' ? 40 : 230;
      rgb.insert(rgb.end(), {v, v, v});
    }
    shape.addRow(rgb.data(), static_cast<int32_t>(row.size()));
  }
  return shape;
}

bool covered(const std::vector<Rect>& rects, int32_t x, int32_t y) {
  for (const Rect& r : rects)
    if (r.contains(x, y)) return true;
  return false;
}

// What a region built from the rectangles as they are needs: sorted by top
// then left; one band shares top and height; no overlap, no two touching
// side by side.
void expectBanded(const std::vector<Rect>& rects) {
  for (std::size_t i = 1; i < rects.size(); ++i) {
    const Rect& a = rects[i - 1];
    const Rect& b = rects[i];
    if (a.y == b.y) {
      EXPECT_EQ(a.height, b.height) << "rect " << i;
      EXPECT_LT(a.x + a.width, b.x) << "rect " << i;
    } else {
      EXPECT_LE(a.y + a.height, b.y) << "rect " << i;
    }
  }
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<Rect> rects;
};

TEST(MaskShapeTest, DarkPixelsBecomeBandsOfRectangles) {
  const ShapeCase cases[] = {
      {"rows with the same spans are one band", {"..##..", "..##..", "..##.."}, {{2, 0, 2, 3}}},
      {"spans that change start a band",
       {"##..##", "##..##", "######"},
       {{0, 0, 2, 2}, {4, 0, 2, 2}, {0, 2, 6, 1}}},
      {"a light row parts two bands with the same spans",
       {".#.", "...", ".#."},
       {{1, 0, 1, 1}, {1, 2, 1, 1}}},
      {"spans at both edges", {"#....#"}, {{0, 0, 1, 1}, {5, 0, 1, 1}}},
      {"every pixel light", {"....", "...."}, {}},
      {"every pixel dark", {"###", "###"}, {{0, 0, 3, 2}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MaskShape shape = shapeOf(c.rows);
    EXPECT_EQ(shape.rects(), c.rects);
    EXPECT_EQ(shape.height(), static_cast<int32_t>(c.rows.size()));
    EXPECT_EQ(shape.width(), static_cast<int32_t>(c.rows.front().size()));
  }
}

// Any picture: the rectangles cover the kept pixels and nothing else, in bands.
TEST(MaskShapeTest, RandomPicturesKeepExactlyTheirDarkPixels) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const int width = 1 + static_cast<int>(random() % 40);
    const int height = 1 + static_cast<int>(random() % 30);
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      // Repeat the row above now and then, so bands grow.
      if (y > 0 && random() % 3 == 0) {
        rows.push_back(rows.back());
        continue;
      }
      std::string row;
      for (int x = 0; x < width; ++x) row += random() % 2 ? '#' : '.';
      rows.push_back(row);
    }
    const MaskShape shape = shapeOf(rows);
    expectBanded(shape.rects());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(covered(shape.rects(), x, y), rows[y][x] == '#')
            << "round " << round << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace qk5
