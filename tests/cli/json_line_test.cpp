// The commands' JSON lines: both layouts, texts from outside, and the decode summary of a
// stream whose boot lines carry control characters.
#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kuvo::cli {
namespace {

TEST(JsonLineTest, CompactAndSpacedLayouts) {
  Json value;
  value["count"] = -7;
  value["ok"] = true;
  value["file"] = nullptr;
  value["unit"] = "\xC2\xB5V";  // kept as UTF-8
  value["lines"] = std::vector<std::string>{"a", "b"};
  value["none"] = std::vector<std::string>{};
  EXPECT_EQ(
      JsonLine(value),
      "{\"count\":-7,\"ok\":true,\"file\":null,\"unit\":\"\xC2\xB5V\",\"lines\":[\"a\",\"b\"],"
      "\"none\":[]}");
  EXPECT_EQ(JsonLine(value, JsonLayout::kSpaced),
            "{\"count\": -7, \"ok\": true, \"file\": null, \"unit\": \"\xC2\xB5V\", "
            "\"lines\": [\"a\", \"b\"], \"none\": []}");
}

TEST(JsonLineTest, TextsOfAnyBytesMakeValidJson) {
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"a\tb\r\n\x01", R"("a\tb\r\n\u0001")"},
      {"\xB0 C", "\"\xEF\xBF\xBD C\""},  // a lone Latin-1 byte
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},  // a cut-off sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonLine(Json(c.text), JsonLayout::kSpaced), c.line) << c.text;
  }
  for (const char* text : {"\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80\xFF"}) {
    EXPECT_TRUE(Json::accept(JsonLine(Json(text)))) << text;
  }
}

TEST(JsonLineTest, DecodeSummaryCarriesTheBootLinesAsSent) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "cli.json_boot_lines";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Two boot lines (boot lead, a character, the text, CR, the next lead byte).
  std::ofstream(dir / "boot.bin", std::ios::binary) << "\xF8\nT\tx\x7f\r\xF8\nok\r\xF8";
  const std::string command = "cd '" + dir.string() +
                              "' && '" KUVO_BINARY_DIR
                              "/cli/kuvo' decode boot.bin --json 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  const Json summary = Json::parse(out);
  EXPECT_EQ(summary["boot_lines"], (std::vector<std::string>{"T\tx\x7f", "ok"}));
  EXPECT_EQ(summary.begin().key(), "good_blocks");
  EXPECT_NE(out.find("\"boot_lines\": [\"T\\tx\x7f\", \"ok\"]"), std::string::npos) << out;
}

}  // namespace
}  // namespace kuvo::cli
