// A live viewer's real window on the offscreen platform with the simulated recorder on a
// pseudo-terminal, and kuvo decode of what the recorder sent, for end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/ui/screen_place.h"
#include "monitor/ui/viewer_window.h"
#include "monitor/viewer_texts.h"
#include "tests/common/display_rerun.h"
#include "tests/common/test_display.h"

namespace kuvo::monitor::ui::testing {

namespace fs = std::filesystem;
inline const std::string kKuvo = std::string(KUVO_BINARY_DIR) + "/cli/kuvo";

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where two files first differ, and their sizes: a readable failure instead of megabytes of dump.
inline std::string Difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(at);
}

// Waits, with the event loop running, until done() or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

// The simulated recorder on a pseudo-terminal, sending once told to. Its port is the
// pseudo-terminal, or the link to it when the options give one ("--link PATH").
struct Recorder {
  explicit Recorder(const QStringList& options) {
    process.start(QString::fromStdString(kKuvo),
                  QStringList{"sim", "--pty", "--start-on-input"} + options);
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(process.waitForReadyRead(5000));
    path = process.readLine().trimmed().toStdString();
    const qsizetype link = options.indexOf("--link");
    port = link >= 0 ? options.at(link + 1).toStdString() : path;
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
  std::string port;
  QByteArray output;
};

// kuvo record on a port, recording into a folder of its own; its log as it comes.
struct Station {
  Station(const fs::path& dir, const std::string& name, const std::string& port) : folder(dir / name) {
    fs::create_directories(folder);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(QString::fromStdString(kKuvo),
                  {"record", "--port", QString::fromStdString(port), "--data", ".", "--no-ext-header"});
    EXPECT_TRUE(process.waitForStarted());
  }
  ~Station() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  QString Log() {
    log += QString::fromUtf8(process.readAllStandardError());
    return log;
  }
  bool Says(const QString& text) { return Log().contains(text); }
  // Ends it as its service manager would; its exit status.
  int End() {
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(15000));
    Log();
    return process.exitCode();
  }
  QString Pid() const { return QString::number(process.processId()); }
  fs::path folder;
  QProcess process;
  QString log;
};

// The contrast ratio of two colours as the eye reads it: 1 for none, 21 for black on white.
inline double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well a check box's caption stands out from its background, read from what is drawn.
inline double CaptionContrast(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
  const QImage image = box->grab().toImage();
  const QColor background = box->palette().color(QPalette::Window);
  double best = 1;
  for (int y = text.top(); y <= text.bottom(); ++y) {
    for (int x = text.left(); x <= text.right(); ++x)
      best = std::max(best, Contrast(image.pixelColor(x, y), background));
  }
  return best;
}

// Answers every modal message as soon as it shows, keeping its text.
struct MessageAnswerer {
  MessageAnswerer() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->accept();
      }
    });
    timer.start(20);
  }
  QTimer timer;
  QStringList texts;
};

// A fresh working directory for the window and one for kuvo decode; the window runs in its own.
template <typename Form>
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    kuvo::testing::ChooseTestDisplay();
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test runs of several checkouts on one machine apart.
    dir = fs::path(::testing::TempDir()) /
          (std::string(test->test_suite_name()) + "." + test->name() + "." +
           std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "window");
    fs::create_directories(dir / "decode");
    old = fs::current_path();
    fs::current_path(dir / "window");
    form = std::make_unique<Form>(QStringList{});
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kReady; }, 5000));
  }
  void TearDown() override {
    form.reset();
    fs::current_path(old);
    if (!HasFailure()) fs::remove_all(dir);  // a failed test leaves its files to look at
  }
  template <typename W>
  W* Widget(std::string_view name) {
    return qobject_cast<W*>(form->Control(name));
  }
  std::string Caption(std::string_view name) { return form->Model().Form().Get(name).Caption; }
  void Click(std::string_view name) { QTest::mouseClick(form->Control(name), Qt::LeftButton); }
  void SetPort(const std::string& path) {
    Widget<QComboBox>(texts::kPortComboBox)->setEditText(QString::fromStdString(path));
  }
  // What the window shows, as opposed to what its model holds.
  QString Shown(std::string_view name) { return Widget<QLabel>(name)->text(); }
  QString StatusShown() { return form->statusBar()->currentMessage(); }
  bool StopShown() {
    return Shown(texts::kStartPanel) == "STOP" && form->Control(texts::kStartPanel)->isEnabled();
  }
  void StopToReady() {
    Click(texts::kStartPanel);
    EXPECT_EQ(form->Model().Run(), RunState::kReady);
    EXPECT_EQ(Shown(texts::kStartPanel), "START");
    EXPECT_EQ(StatusShown(), QString::fromUtf8(texts::kCheckPort.data()));
    EXPECT_TRUE(form->Control(texts::kPortComboBox)->isEnabled());
  }

  // START with "Ext. Header" checked and no config.txt: the missing file is shown for two
  // seconds, then the run goes on, whether the port stays silent or cannot be opened at all.
  void StartWithoutConfigFile() {
    ASSERT_FALSE(fs::exists("config.txt"));
    auto* ext = Widget<QCheckBox>(texts::kLoadExtCheckBox);
    ASSERT_TRUE(ext->isChecked());
    Recorder silent({"--seconds", "1"});  // never told to send
    SetPort(silent.path);
    Click(texts::kStartPanel);
    EXPECT_EQ(StatusShown(), " Ext. Header File missed; Screen Params loaded ");
    EXPECT_FALSE(ext->isChecked());
    EXPECT_FALSE(form->Control(texts::kStartPanel)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return StopShown(); }, 2500));
    EXPECT_EQ(StatusShown(), QString::fromUtf8(texts::kWaitingForKuvo.data()));
    StopToReady();

    // STOP pressed on the greyed panel during the pause ends the run when the pause is over.
    ext->click();
    Click(texts::kStartPanel);
    ASSERT_FALSE(form->Control(texts::kStartPanel)->isEnabled());
    QTest::mouseClick(form->Control(texts::kStartPanel), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kReady; }, 2500));
    EXPECT_EQ(Shown(texts::kStartPanel), "START");
    EXPECT_TRUE(form->Control(texts::kStartPanel)->isEnabled());

    MessageAnswerer answerer;
    ext->click();
    SetPort(std::string(texts::kNoPort));
    Click(texts::kStartPanel);
    ASSERT_TRUE(WaitFor([&] { return !answerer.texts.isEmpty(); }, 2500));
    EXPECT_TRUE(answerer.texts.front().startsWith(QString::fromUtf8(texts::kPortOpenFailed.data())))
        << answerer.texts.front().toStdString();
    EXPECT_TRUE(StopShown());
    StopToReady();
    EXPECT_EQ(answerer.texts.size(), 1);
  }

  // Every control lies whole inside its parent and has room for its whole caption.
  void ExpectEveryControlWhole() {
    QWidget* content = form->centralWidget();
    for (QWidget* w : content->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(form.get()) || qobject_cast<QComboBox*>(w->parentWidget())) continue;
      const std::string name = w->objectName().toStdString();
      EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name;
      if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        EXPECT_TRUE(group->rect().contains(title)) << name;
      } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)) {
        EXPECT_LE(w->minimumSizeHint().width(), w->width()) << name;
        EXPECT_LE(w->fontMetrics().height(), w->height()) << name;
      }
    }
    // Each value label with the widest figure it shows.
    for (const auto& [label, widest] : form->WidestTexts()) {
      EXPECT_LE(kuvo::ui::NeededSize(label, form->WidestTexts()).width(), label->width())
          << label->objectName().toStdString() << ": " << widest.toStdString();
    }
  }

  // The window and its frame within the free area of its screen, the run's button whole on it.
  void ExpectOnItsScreen() {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect area = form->screen()->availableGeometry();
    if (area.width() < form->minimumWidth() || area.height() < form->minimumHeight()) {
      // The offscreen platform's own screen (800 x 800) is narrower than the window can be.
      std::printf("the screen (%d x %d) is smaller than the smallest window: not checked\n",
                  area.width(), area.height());
      return;
    }
    // A window manager frames the window after it is shown; the window is placed again then.
    EXPECT_TRUE(WaitFor([&] { return area.contains(form->frameGeometry()); }, 5000))
        << "window " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
        << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " on "
        << area.width() << "x" << area.height();
    QWidget* start = form->Control(texts::kStartPanel);
    EXPECT_TRUE(area.contains(QRect(start->mapToGlobal(QPoint(0, 0)), start->size())));
  }

  // The window's every text whole and the window on its screen at a larger font (a font DPI
  // of 144 without Qt's scaling) and at a Qt scale factor of 1.5, each in a run of its own.
  void CheckLargerFontAndScaleFactor(const std::string& check) {
    const struct {
      const char* what;
      QStringList environment;
    } displays[] = {{"a font DPI of 144", kuvo::testing::LargerFontDisplay(dir)},
                    {"a scale factor of 1.5", kuvo::testing::ScaleFactorDisplay(dir)}};
    for (const auto& d : displays) {
      QString output;
      const int status = kuvo::testing::RunAgain(check, d.environment, output);
      if (status == 77) {
        std::printf("%s skipped at %s\n", check.c_str(), d.what);
        continue;
      }
      EXPECT_EQ(status, 0) << d.what << ":\n" << output.toStdString();
    }
  }

  // At any display: every text whole, the window on its screen; at the larger font the layout
  // has grown, and at the default font it is the designed one, pixel for pixel.
  // designed: controls and their places, below the plot (in the band) or in their group box.
  struct Designed {
    std::string_view Name;
    QRect Place;
    bool InBand;
  };
  void CheckTextsAndScreen(const std::vector<Designed>& designed) {
    ExpectOnItsScreen();
    ExpectEveryControlWhole();
    if (qEnvironmentVariableIsSet("KUVO_TEST_LARGER_FONT")) {
      EXPECT_GT(form->Scale(), 1.0);
    } else if (form->Scale() == 1) {
      auto* plot = form->template findChild<QWidget*>(QString::fromUtf8(texts::kImagePanel.data()));
      const int band = plot->geometry().bottom() + 1;
      for (const Designed& d : designed) {
        EXPECT_EQ(form->Control(d.Name)->geometry(), d.Place.translated(0, d.InBand ? band : 0))
            << std::string(d.Name);
      }
    }
  }

  // The window as the start sizes it: a plot of the start's size whose first drawing puts the
  // frame on its edges and the zero lines at zeroLines; then the smallest window, whole.
  void CheckWindowSizes(int plotHeight, const std::vector<int>& zeroLines) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The start's size needs a screen with room for it (a tall one: 795 px and a frame below
    // 114); elsewhere the window is fitted to the screen, so the check runs on one that has.
    const QRect area = form->screen()->availableGeometry();
    if (area.height() < 114 + 795 + 40 || area.width() < 241 + 1023 + 10) {
      if (qEnvironmentVariableIsSet("KUVO_TEST_TALL_SCREEN")) GTEST_SKIP() << "no tall screen";
      const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
      QString output;
      const int status =
          kuvo::testing::RunAgain(std::string(test->test_suite_name()) + "." + test->name(),
                                  {"QT_QPA_PLATFORM=offscreen:configfile=" +
                                       QString::fromStdString(kuvo::testing::ScreenFile(dir, 96)),
                                   "KUVO_TEST_TALL_SCREEN=1"},
                                  output);
      EXPECT_EQ(status, 0) << "on a screen of 1600 x 1200:\n" << output.toStdString();
      return;
    }
    auto* plot = form->template findChild<QWidget*>(QString::fromUtf8(texts::kImagePanel.data()));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->size(), QSize(997, plotHeight));
    ExpectEveryControlWhole();

    Widget<QCheckBox>(texts::kLoadExtCheckBox)->click();  // no config.txt is looked for
    Recorder recorder({"--seconds", "2", "--speed", "4", "--hold"});
    RecordAll(recorder);
    const QImage image = plot->grab().toImage();
    const QRgb green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    const int x = 700;  // beyond the traces, and on the drawing surface of a small screen
    EXPECT_EQ(image.pixel(x, plotHeight - 1), blue);
    for (int y : zeroLines) {
      EXPECT_EQ(image.pixel(x, y), green) << y;
      EXPECT_EQ(image.pixel(x, y - 1), white) << y;
      EXPECT_EQ(image.pixel(x, y + 1), white) << y;
    }
    StopToReady();

    form->resize(200, 100);
    ASSERT_TRUE(WaitFor([&] { return form->size() == form->minimumSize(); }, 2000));
    QTest::qWait(50);
    EXPECT_LE(form->minimumWidth(), 1023);
    EXPECT_GE(plot->height(), 120);
    ExpectEveryControlWhole();
  }

  // Starts a run on the recorder, lets it send everything, waits until all of it is decoded.
  void RecordAll(Recorder& recorder) {
    SetPort(recorder.port);
    Click(texts::kStartPanel);
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));
    EXPECT_TRUE(StopShown());
    SendAll(recorder);
  }

  // Lets the recorder send everything and waits until all of it is decoded.
  void SendAll(Recorder& recorder) {
    recorder.Go();
    ASSERT_TRUE(WaitFor([&] { return recorder.Sent(); }, 30000));
    // Done when the count of blocks has stood still for a second (a loaded machine may pause
    // the window for a moment while bytes still wait in the line).
    int32_t blocks = -1, still = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          QTest::qWait(250);
          const int32_t now = form->Model().State().GoodBlocks + form->Model().State().BadBlocks;
          still = std::exchange(blocks, now) == now ? still + 1 : 0;
          return still >= 4;
        },
        15000));
  }

  // Runs kuvo decode of the capture in the decode directory; its exit status.
  int Decode(const fs::path& capture, QStringList options) {
    QProcess decode;
    decode.setWorkingDirectory(QString::fromStdString((dir / "decode").string()));
    decode.start(QString::fromStdString(kKuvo),
                 QStringList{"decode", QString::fromStdString(capture.string())} + options);
    if (!decode.waitForFinished(30000)) return -1;
    return decode.exitCode();
  }

  // A recorder that goes away ends the run and the recording is kept under its name; the window
  // waits for the port in yellow, still offering STOP, which gives up.
  void PullPort() {
    Recorder gone({"--seconds", "3", "--speed", "4"});
    SetPort(gone.path);
    Click(texts::kStartPanel);
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));
    gone.Go();
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kReconnecting; }, 15000));
    EXPECT_EQ(form->Model().Form().Get(texts::kStatusBar).Colour, colours::kYellow);
    EXPECT_TRUE(StatusShown().startsWith(" Port lost: ")) << StatusShown().toStdString();
    EXPECT_TRUE(StatusShown().endsWith(QString::fromUtf8(texts::kWaitingForPort.data())))
        << StatusShown().toStdString();
    EXPECT_TRUE(StopShown());
    const std::string kept = ReadFile(form->Model().LastRecording());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), '\xEF');
    EXPECT_EQ(Shown(texts::kRecordingLabel).toStdString(),
              " Recorded as " + form->Model().LastRecording().filename().string() + " ");
    StopToReady();
  }

  // The recorder goes away and comes back on the same name: the window goes on by itself into a
  // new recording, and the lists go on with the gap between the two runs in the error list.
  void PortComesBack(QStringList recorderOptions) {
    const std::string link = (dir / "tty").string();
    for (auto box : {texts::kSaveStreamCheckBox, texts::kSaveErrorCheckBox})
      Widget<QCheckBox>(box)->click();
    Widget<QCheckBox>(texts::kLoadExtCheckBox)->click();  // no config.txt is looked for
    recorderOptions << "--speed"
                    << "4"
                    << "--hold"
                    << "--link" << QString::fromStdString(link);
    auto first = std::make_unique<Recorder>(recorderOptions + QStringList{"--seconds", "6"});
    RecordAll(*first);
    first.reset();  // killed: the line is gone
    // Its link goes with it, as a by-id link goes with its device: a stale link would name the
    // next pseudo-terminal of that number, which may belong to another test running beside this.
    fs::remove(link);
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kReconnecting; }, 5000));
    EXPECT_EQ(form->Model().Form().Get(texts::kStatusBar).Colour, colours::kYellow);
    EXPECT_TRUE(StopShown());
    const fs::path before = form->Model().LastRecording();
    ASSERT_FALSE(before.empty());

    Recorder second(recorderOptions +
                    QStringList{"--seconds", "6", "--start", "2026-12-15T12:00:20"});
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));
    EXPECT_EQ(StatusShown(), QString::fromUtf8(texts::kWaitingForKuvo.data()));
    EXPECT_EQ(Shown(texts::kRecordingLabel), "");  // the new run writes a file of its own
    SendAll(second);
    Click(texts::kStartPanel);  // STOP
    ASSERT_EQ(form->Model().Run(), RunState::kReady);
    const fs::path after = form->Model().LastRecording();
    ASSERT_NE(after, before);
    for (const fs::path& file : {before, after}) {
      const std::string bytes = ReadFile(file);
      ASSERT_FALSE(bytes.empty()) << file;
      EXPECT_EQ(bytes.back(), '\xEF') << file;
    }
    EXPECT_NE(ReadFile(after).find(";S_TIME=12:00:20;"), std::string::npos);
    const std::string errors = ReadFile(dir / "window" / "error.csv");
    EXPECT_NE(errors.find("12:00:05 ; "), std::string::npos) << errors;
    EXPECT_NE(errors.find("; gap\r\n"), std::string::npos) << errors;
  }

  // One owner per port, whichever program came first. A port that kuvo record holds is refused
  // by the window at once, its status bar naming the holder, and by a second kuvo record, which
  // says so once and waits; the first records every byte. A port that the window holds is
  // refused by kuvo record, until the window lets it go.
  void OnePortOneOwner() {
    constexpr size_t kHeaderBlock = 1 + 257, kEndBlocks = 1 + 55 + 1;  // the default header
    const fs::path capture = dir / "capture.bin";
    Recorder recorder({"--seconds", "6", "--speed", "3", "--hold", "--capture",
                       QString::fromStdString(capture.string())});
    Station first(dir, "first", recorder.port);
    ASSERT_TRUE(WaitFor([&] { return first.Says("waiting for KUVO"); }, 5000)) << first.Log().toStdString();
    const QString held = QString::fromStdString(recorder.port) + " is in use by kuvo record (process " +
                         first.Pid() + ")";
    MessageAnswerer answerer;
    Widget<QCheckBox>(texts::kLoadExtCheckBox)->click();  // no config.txt is looked for
    SetPort(recorder.port);
    Click(texts::kStartPanel);
    EXPECT_EQ(StatusShown().toStdString(), held.toStdString());
    EXPECT_EQ(form->Model().Form().Get(texts::kStatusBar).Colour, colours::kRed);
    EXPECT_EQ(form->Model().Run(), RunState::kReady);
    EXPECT_EQ(Shown(texts::kStartPanel).toStdString(), "START");

    Station second(dir, "second", recorder.port);
    const QString waits = "Port not usable: " + held + " - waiting for the port to be free...";
    ASSERT_TRUE(WaitFor([&] { return second.Says(waits); }, 5000)) << second.Log().toStdString();
    recorder.Go();
    ASSERT_TRUE(WaitFor([&] { return recorder.Sent(); }, 30000));
    const uintmax_t sent = fs::file_size(capture);
    ASSERT_TRUE(WaitFor([&] {
      std::error_code ec;
      return fs::file_size(first.folder / "streamdat.bin", ec) >= kHeaderBlock + sent;
    }, 10000));
    EXPECT_EQ(first.End(), 0) << first.log.toStdString();
    EXPECT_EQ(first.log.count("waiting for KUVO"), 1) << first.log.toStdString();  // never disturbed
    const qsizetype named = first.log.indexOf("Recorded as ");
    ASSERT_GE(named, 0) << first.log.toStdString();
    const std::string file = ReadFile(first.folder / first.log.mid(named + 12, 12).toStdString());
    ASSERT_EQ(file.size(), kHeaderBlock + sent + kEndBlocks);
    EXPECT_EQ(Difference(file.substr(kHeaderBlock, sent), ReadFile(capture)), "");

    // Free once the first has ended: the second takes it, having said so only once.
    ASSERT_TRUE(WaitFor([&] { return second.Says("waiting for KUVO"); }, 5000)) << second.Log().toStdString();
    EXPECT_EQ(second.Log().count("Port not usable"), 1);
    EXPECT_EQ(second.End(), 0);

    // The other way round: the window records, and kuvo record waits for it.
    Recorder other({"--seconds", "30", "--hold"});
    SetPort(other.port);
    Click(texts::kStartPanel);
    ASSERT_TRUE(WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));
    Station third(dir, "third", other.port);
    const QString window = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString byWindow = "Port not usable: " + QString::fromStdString(other.port) + " is in use by " + window +
                             " (process " + QString::number(QCoreApplication::applicationPid()) + ")";
    ASSERT_TRUE(WaitFor([&] { return third.Says(byWindow); }, 5000)) << third.Log().toStdString();
    StopToReady();
    ASSERT_TRUE(WaitFor([&] { return third.Says("waiting for KUVO"); }, 5000)) << third.Log().toStdString();
    EXPECT_EQ(third.End(), 0);
    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join("; ").toStdString();
  }

  fs::path dir, old;
  std::unique_ptr<Form> form;
};

}  // namespace kuvo::monitor::ui::testing
