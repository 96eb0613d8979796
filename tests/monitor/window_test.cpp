// QuorMonitor's real window on the offscreen platform, fed by the simulated recorder over a
// pseudo-terminal: what it records equals what kuvo decode makes of the same bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "monitor/ui/QuorMonitor1.h"
#include "monitor/viewer_texts.h"

namespace kuvo::monitor::ui {
namespace {

namespace fs = std::filesystem;
const std::string kKuvo = std::string(KUVO_BINARY_DIR) + "/cli/kuvo";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits, with the event loop running, until done() or the time is up.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

// The simulated recorder on a pseudo-terminal, sending once told to.
struct Recorder {
  explicit Recorder(const QStringList& options) {
    process.start(QString::fromStdString(kKuvo), QStringList{"sim", "--pty", "--start-on-input"} + options);
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(process.waitForReadyRead(5000));
    path = process.readLine().trimmed().toStdString();
  }
  ~Recorder() {
    process.kill();
    process.waitForFinished();
  }
  void Go() { process.write("\n"); }
  bool Sent() {
    output += process.readAll();
    return output.contains("sent");
  }
  QProcess process;
  std::string path;
  QByteArray output;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / "monitor_window";
    fs::remove_all(dir);
    fs::create_directories(dir / "window");
    fs::create_directories(dir / "decode");
    old = fs::current_path();
    fs::current_path(dir / "window");
    form = std::make_unique<TQuorMonitorForm>(QStringList{});
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kReady; }, 5000));
  }
  void TearDown() override {
    form.reset();
    fs::current_path(old);
  }
  template <typename W>
  W* Widget(std::string_view name) {
    return qobject_cast<W*>(form->Control(name));
  }
  std::string Caption(std::string_view name) { return form->Model().Form().Get(name).Caption; }
  void ClickStart() { QTest::mouseClick(form->Control(texts::kStartPanel), Qt::LeftButton); }

  fs::path dir, old;
  std::unique_ptr<TQuorMonitorForm> form;
};

TEST_F(WindowTest, RecordsWhatDecodeRecordsAndSurvivesAPulledPort) {
  Recorder recorder({"--rate", "800", "--boot-lines", "--header", "--seconds", "12", "--speed", "4",
                     "--hold", "--short-blocks", "0.001", "--capture", QString::fromStdString((dir / "capture.bin").string())});
  Widget<QComboBox>(texts::kPortComboBox)->setEditText(QString::fromStdString(recorder.path));
  for (auto box : {texts::kSaveStreamCheckBox, texts::kSaveErrorCheckBox, texts::kSaveShiftCheckBox}) {
    Widget<QCheckBox>(box)->click();
  }
  QTest::mouseClick(form->Control(texts::kZoomInPanel), Qt::LeftButton);  // windows of 4 s
  ClickStart();
  ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));  // after the config pause
  recorder.Go();
  ASSERT_TRUE(WaitFor([&] { return recorder.Sent(); }, 20000));
  // Everything sent has arrived once the counters stop moving.
  int32_t blocks = -1;
  ASSERT_TRUE(WaitFor([&] {
    QTest::qWait(300);
    const int32_t now = form->Model().State().GoodBlocks + form->Model().State().BadBlocks;
    return std::exchange(blocks, now) == now;
  }, 10000));
  EXPECT_TRUE(form->Model().Boot().Visible);
  EXPECT_EQ(Caption(texts::kGpsLabel), "12:00:11");
  EXPECT_EQ(Caption(texts::kDevNoLabel), "017");
  EXPECT_EQ(Caption(texts::kSatLabel), "07");
  EXPECT_TRUE(form->Model().Form().Get("sps800RadioButton").Checked);
  EXPECT_NE(Caption("Volt1Label"), "");
  ClickStart();  // STOP
  ASSERT_EQ(form->Model().Run(), RunState::kReady);
  const fs::path recording = form->Model().LastRecording();
  ASSERT_FALSE(recording.empty());

  QProcess decode;
  decode.setWorkingDirectory(QString::fromStdString((dir / "decode").string()));
  decode.start(QString::fromStdString(kKuvo),
               {"decode", QString::fromStdString((dir / "capture.bin").string()), "--save-stream", "--save-errors",
                "--save-shift", "--plot-seconds", "4"});
  ASSERT_TRUE(decode.waitForFinished(20000));
  ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
  EXPECT_EQ(ReadFile(recording), ReadFile(dir / "decode" / recording.filename()));
  for (const char* list : {"error.csv", "shift.csv"}) {
    EXPECT_EQ(ReadFile(dir / "window" / list), ReadFile(dir / "decode" / list)) << list;
  }

  // A recorder that goes away ends the run; the recording is kept under its name.
  Recorder gone({"--seconds", "3", "--speed", "4"});
  Widget<QComboBox>(texts::kPortComboBox)->setEditText(QString::fromStdString(gone.path));
  ClickStart();
  ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));
  gone.Go();
  ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kReady; }, 15000));
  EXPECT_EQ(form->Model().Form().Get(texts::kStatusBar).Colour, colours::kRed);
  EXPECT_EQ(Caption(texts::kStartPanel), "START");
  const std::string kept = ReadFile(form->Model().LastRecording());
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\xEF');
}

}  // namespace
}  // namespace kuvo::monitor::ui
