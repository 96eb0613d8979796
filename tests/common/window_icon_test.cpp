// Each window's icon as a title bar shows it (16 px): its edge stands apart from a blue title
// bar, and it is a picture rather than a pale tile.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

double Distance(const QColor& a, const QColor& b) {
  return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

TEST(WindowIconTest, EachIconStandsOutOnABlueTitleBar) {
  const fs::path dir = fs::path(KUVO_BINARY_DIR) / "dist/icons/16x16";
  if (!fs::exists(dir)) GTEST_SKIP() << "no icons drawn in this build (rsvg-convert missing)";
  const QColor bar(90, 127, 181);  // an active title bar of a blue desktop theme
  for (const char* program : {"QuorMonitor", "QuorPlotter", "Quor_SetUp", "QuorCopy_F"}) {
    SCOPED_TRACE(program);
    const QImage icon(QString::fromStdString((dir / (std::string(program) + ".png")).string()));
    ASSERT_FALSE(icon.isNull());
    // The edge: the opaque pixels of the outermost ring, taken along the middle of each side.
    double edge = 0;
    int edgePixels = 0, pale = 0, opaque = 0;
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        const QColor c = icon.pixelColor(x, y);
        if (c.alpha() < 200) continue;
        ++opaque;
        // Near white: light and without colour.
        if (c.lightnessF() > 0.9 && c.hslSaturationF() < 0.3) ++pale;
        const bool ring = x == 1 || y == 1 || x == icon.width() - 2 || y == icon.height() - 2;
        const bool middle =
            std::abs(x - icon.width() / 2) < 4 || std::abs(y - icon.height() / 2) < 4;
        if (ring && middle) {
          edge += Distance(c, bar);
          ++edgePixels;
        }
      }
    }
    ASSERT_GT(edgePixels, 0);
    EXPECT_GE(edge / edgePixels, 90) << "its edge melts into the title bar";
    EXPECT_LT(pale, opaque / 16) << "a pale tile: " << pale << " of " << opaque;
  }
}

}  // namespace
