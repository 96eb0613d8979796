// Checks of a picture's layout from the texts it drew (their boxes as Pango measured them), so
// that a test sees labels that collide or leave the picture without looking at any pixel.
#pragma once

#include <string>
#include <vector>

#include "picture/canvas.h"

namespace kuvo::picture::testing {

inline std::string Describe(const DrawnText& t) {
  return "'" + t.Text + "' at " + std::to_string(t.Extent.X) + "," + std::to_string(t.Extent.Y) +
         " (" + std::to_string(t.Extent.W) + " x " + std::to_string(t.Extent.H) + ")";
}

// Every pair of texts whose boxes overlap; empty when none do.
inline std::string OverlappingTexts(const std::vector<DrawnText>& texts) {
  std::string found;
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) {
      if (texts[i].Extent.Overlaps(texts[j].Extent)) {
        found += Describe(texts[i]) + " overlaps " + Describe(texts[j]) + "\n";
      }
    }
  }
  return found;
}

// Every text that is not wholly within the box.
inline std::string TextsOutside(const std::vector<DrawnText>& texts, const Box& box) {
  std::string found;
  for (const DrawnText& t : texts) {
    if (!t.Extent.Within(box)) found += Describe(t) + "\n";
  }
  return found;
}

// The texts that read exactly `text`.
inline std::vector<DrawnText> TextsReading(const std::vector<DrawnText>& texts,
                                           const std::string& text) {
  std::vector<DrawnText> found;
  for (const DrawnText& t : texts) {
    if (t.Text == text) found.push_back(t);
  }
  return found;
}

// What a file's bytes are by their own signature and frame: "png WxH", "svg WxH", "pdf WxH"
// (the PDF's page in points), or "unknown".
std::string FileKind(const std::string& bytes);

}  // namespace kuvo::picture::testing
