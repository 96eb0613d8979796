// A window test run again in a process of its own on another display: a screen of 1600 x 1200
// on the offscreen platform at a larger font, or at a Qt scale factor, which a running
// application cannot change for itself.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>

namespace kuvo::testing {

// A screen for the offscreen platform at a font DPI (1600 x 1200 unless told): its file in dir.
inline std::string ScreenFile(const std::filesystem::path& dir, int dpi, int width = 1600,
                              int height = 1200) {
  const std::filesystem::path file =
      dir / ("screen" + std::to_string(dpi) + "_" + std::to_string(width) + "x" +
             std::to_string(height) + ".json");
  std::ofstream(file) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                         "\"width\": "
                      << width << ", \"height\": " << height << ", \"logicalDpi\": " << dpi
                      << ", \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
  return file.string();
}

// The variables of a display with a larger font (a font DPI of 144 without Qt's scaling), and
// of one with Qt's scale factor 1.5, both on a 1600 x 1200 screen.
inline QStringList LargerFontDisplay(const std::filesystem::path& dir) {
  return {"QT_QPA_PLATFORM=offscreen:configfile=" + QString::fromStdString(ScreenFile(dir, 144)),
          "QT_ENABLE_HIGHDPI_SCALING=0", "KUVO_TEST_LARGER_FONT=1"};
}
inline QStringList ScaleFactorDisplay(const std::filesystem::path& dir) {
  return {"QT_QPA_PLATFORM=offscreen:configfile=" + QString::fromStdString(ScreenFile(dir, 96)),
          "QT_SCALE_FACTOR=1.5"};
}

// This test binary run again with a filter and these variables: its exit status (77 when the
// test skipped), and what it printed.
inline int RunAgain(const std::string& filter, const QStringList& environment, QString& output) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& line : environment) env.insert(line.section('=', 0, 0), line.section('=', 1));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QFile::symLinkTarget("/proc/self/exe"),
              {QString::fromStdString("--gtest_filter=" + filter)});
  if (!child.waitForFinished(120000)) return -1;
  output = QString::fromLocal8Bit(child.readAll());
  if (output.contains("[  SKIPPED ]")) return 77;
  return child.exitCode();
}

}  // namespace kuvo::testing
