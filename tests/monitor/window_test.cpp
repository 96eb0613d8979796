// QuorMonitor's real window on the offscreen platform, fed by the simulated recorder over a
// pseudo-terminal: what it records equals what kuvo decode makes of the same bytes.
#include <signal.h>

#include <QScrollBar>

#include "monitor/signal_checks.h"
#include "monitor/ui/QuorMonitor1.h"
#include "monitor/ui/QuorMonitorBoot1.h"
#include "monitor/ui/spectrum_window.h"
#include "window_harness.h"

namespace kuvo::monitor::ui {
namespace {

using MonitorWindowTest = testing::WindowTest<TQuorMonitorForm>;
using testing::ReadFile;
using testing::Recorder;

TEST_F(MonitorWindowTest, RecordsWhatDecodeRecordsAndSurvivesAPulledPort) {
  const auto capture = dir / "capture.bin";
  Recorder recorder({"--rate", "800", "--boot-lines", "--header", "--seconds", "12", "--speed", "4",
                     "--hold", "--short-blocks", "0.001", "--capture",
                     QString::fromStdString(capture.string())});
  for (auto box :
       {texts::kSaveStreamCheckBox, texts::kSaveErrorCheckBox, texts::kSaveShiftCheckBox}) {
    Widget<QCheckBox>(box)->click();
  }
  Click(texts::kZoomInPanel);  // windows of 4 s
  RecordAll(recorder);
  EXPECT_TRUE(form->Model().Boot().Visible);
  EXPECT_EQ(Caption(texts::kGpsLabel), "12:00:11");
  EXPECT_EQ(Caption(texts::kDevNoLabel), "017");
  EXPECT_EQ(Caption(texts::kSatLabel), "07");
  EXPECT_TRUE(form->Model().Form().Get("sps800RadioButton").Checked);
  EXPECT_NE(Caption("Volt1Label"), "");
  // The received header turns "Ext. Header" lime while the run keeps it disabled: still legible.
  auto* ext = Widget<QCheckBox>(texts::kLoadExtCheckBox);
  EXPECT_FALSE(ext->isEnabled());
  EXPECT_EQ(ext->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_GE(testing::CaptionContrast(ext), 4.5);
  Click(texts::kStartPanel);  // STOP
  ASSERT_EQ(form->Model().Run(), RunState::kReady);
  const auto recording = form->Model().LastRecording();
  ASSERT_FALSE(recording.empty());
  // The recording's name stands beside the status text, which stays.
  EXPECT_EQ(Shown(texts::kRecordingLabel).toStdString(),
            " Recorded as " + recording.filename().string() + " ");
  EXPECT_EQ(StatusShown(), QString::fromUtf8(texts::kCheckPort.data()));
  auto* note = Widget<QLabel>(texts::kRecordingLabel);
  EXPECT_TRUE(form->statusBar()->isAncestorOf(note));
  EXPECT_TRUE(note->isVisibleTo(form.get()));

  ASSERT_EQ(
      Decode(capture, {"--save-stream", "--save-errors", "--save-shift", "--plot-seconds", "4"}),
      0);
  EXPECT_EQ(
      testing::Difference(ReadFile(recording), ReadFile(dir / "decode" / recording.filename())),
      "");
  for (const char* list : {"error.csv", "shift.csv"}) {
    EXPECT_EQ(ReadFile(dir / "window" / list), ReadFile(dir / "decode" / list)) << list;
  }
  PullPort();
}

TEST_F(MonitorWindowTest, TheBootWindowOpensAtTheNewestLinesWithATitleAndNoBorderIcons) {
  TQuorMonitorBootForm boot;
  BootForm memo;
  memo.Caption = " Quor Monitor Boot";
  for (int i = 0; i < 300; ++i) memo.AddLine("line " + std::to_string(i));
  boot.Render(memo);  // the lines came while the window was hidden
  EXPECT_FALSE(boot.isVisible());
  QScrollBar* bar = boot.BootMemo->verticalScrollBar();
  for (int opening = 0; opening < 2; ++opening) {
    ++memo.ShowRequests;  // a boot message, or a double click on the main window
    boot.Render(memo);
    ASSERT_TRUE(boot.isVisible());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "opening " << opening;
    // A window manager frames the window and sizes it anew after it is shown: the newest
    // lines stay in view (a line fewer fits under a title bar).
    boot.resize(boot.width(), boot.height() - 23);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << "opening " << opening;
    boot.resize(boot.width(), boot.height() + 23);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << "opening " << opening;
    // Scrolled back and put away: opened again, the newest lines show again.
    bar->setValue(0);
    boot.hide();
  }
  EXPECT_EQ(boot.windowTitle().toStdString(), " Quor Monitor Boot");
  EXPECT_TRUE(boot.windowFlags() & Qt::WindowTitleHint);
  EXPECT_FALSE(boot.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));
}

TEST_F(MonitorWindowTest, StartWithoutConfigFileGoesOnAfterTheMessage) {
  StartWithoutConfigFile();
}

TEST_F(MonitorWindowTest, APortHasOneOwnerWhicheverProgramCameFirst) { OnePortOneOwner(); }

TEST_F(MonitorWindowTest, ARecorderThatComesBackIsRecordedOnByItself) {
  PortComesBack({});
}

TEST_F(MonitorWindowTest, TerminationSignalsEndTheRunAsStopAndThenTheProgram) {
  // The program itself, started on a port: the run begins at once. Each signal closes the
  // window as the user would, so the program ends by itself rather than being cut off.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    Recorder recorder({"--seconds", "30"});
    QProcess monitor;
    monitor.setWorkingDirectory(QString::fromStdString(dir.string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    monitor.setProcessEnvironment(env);
    monitor.start(QString::fromStdString(std::string(KUVO_BINARY_DIR) + "/monitor/ui/QuorMonitor"),
                  {QString::fromStdString(recorder.path)});
    ASSERT_TRUE(monitor.waitForStarted());
    recorder.Go();
    QTest::qWait(2500);  // two seconds of the missing config.txt, then the run
    ASSERT_EQ(monitor.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(monitor.processId()), signal);
    ASSERT_TRUE(monitor.waitForFinished(5000)) << signal;
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(monitor.exitCode(), 0) << signal;
  }
}

TEST_F(MonitorWindowTest, PlotAtTheStartSizeAndEveryControlWholeAtTheSmallest) {
  CheckWindowSizes(577, {96, 288, 480});
}

// Whatever the display: every caption and value whole (the figures of the signal checks at
// their widest), the window and its START on the screen; as designed at the default font.
TEST_F(MonitorWindowTest, EveryTextWholeAndTheWindowOnItsScreen) {
  CheckTextsAndScreen({{texts::kStartPanel, {722, 120, 160, 60}, true},
                       {texts::kGpsLabel, {562, 110, 120, 26}, true},
                       {"VoltGroupBox", {944, 6, 72, 78}, true},
                       {VoltLabel(0), {4, 18, 64, 16}, false}});
  // Figures as the checks write them (a cut "181.14 µV" would read "31.14 µV").
  for (const auto& [name, text] : std::vector<std::pair<std::string, const char*>>{
           {VoltLabel(0), "181.14 \u00B5V"},
           {VoltLabel(1), "  8.05 mV"},
           {OffsetLabel(0), "-73.24 mV"},
           {NoiseLabel(0), " 20.00 bits | 120.41 dB"}}) {
    auto* label = Widget<QLabel>(name);
    label->setText(QString::fromUtf8(text));
    EXPECT_LE(label->sizeHint().width(), label->width()) << name;
  }
}

// Tab reaches every control in the order of the window, the coloured panels included; Space or
// Enter presses a panel, whose focus shows as a dotted frame; F2 is still the spectrum's key.
TEST_F(MonitorWindowTest, TheKeyboardReachesAndPressesEveryControl) {
  const std::vector<std::string> order =
      kuvo::testing::TabOrder(form.get(), form->Control("Ch1RadioButton"));
  const std::vector<std::string> expected = {
      "Ch1RadioButton",    "Ch3RadioButton",    "sps50RadioButton",   "sps100RadioButton",
      "sps200RadioButton", "sps400RadioButton", "sps800RadioButton",  "Gain1RadioButton",
      "Gain2RadioButton",  "Gain4RadioButton",  "Gain8RadioButton",   "Gain16RadioButton",
      "Gain32RadioButton", "Gain64RadioButton", "SaveStreamCheckBox", "SaveErrorCheckBox",
      "SaveShiftCheckBox", "LoadExtCheckBox",   "FilterCheckBox",     "OffsetCheckBox",
      "AutoScaleCheckBox", "ZoomInPanel",       "ZoomOutPanel",       "IncAmpPanel",
      "DecAmpPanel",       "PortComboBox",      "StartPanel"};
  EXPECT_EQ(order, expected);

  auto* zoomIn = Widget<QLabel>(texts::kZoomInPanel);
  const QImage plain = zoomIn->grab().toImage();
  zoomIn->setFocus(Qt::TabFocusReason);
  const QImage focused = zoomIn->grab().toImage();
  EXPECT_NE(plain.pixel(zoomIn->width() / 2, 4), qRgb(0, 0, 0));
  EXPECT_EQ(focused.pixel(zoomIn->width() / 2, 4), qRgb(0, 0, 0));
  const int32_t seconds = form->Model().State().PlotSeconds;
  QTest::keyClick(zoomIn, Qt::Key_Space);
  EXPECT_EQ(form->Model().State().PlotSeconds, seconds / 2);
  QTest::keyClick(Widget<QLabel>(texts::kZoomOutPanel), Qt::Key_Return);
  EXPECT_EQ(form->Model().State().PlotSeconds, seconds);

  // START from the keyboard: a run that waits for a recorder which never sends.
  Widget<QCheckBox>(texts::kLoadExtCheckBox)->click();
  Recorder silent({"--seconds", "1"});
  SetPort(silent.path);
  QTest::keyClick(Widget<QLabel>(texts::kStartPanel), Qt::Key_Enter);
  ASSERT_TRUE(testing::WaitFor([&] { return form->Model().Run() == RunState::kWaiting; }, 5000));
  QTest::keyClick(Widget<QLabel>(texts::kStartPanel), Qt::Key_Space);
  EXPECT_EQ(form->Model().Run(), RunState::kReady);
}

// Texts drawn in the spectrum's picture, as its painting places them.
std::vector<QRect> TextRects(const SpectrumWindow& spectrum) {
  const QFontMetrics metrics = spectrum.Plot()->fontMetrics();
  std::vector<QRect> rects;
  for (const PictureText& t : spectrum.Picture().Texts) {
    const int w = metrics.horizontalAdvance(QString::fromUtf8(t.Text.data()));
    const int x = t.Horizontal == PictureText::Align::kLeft     ? t.X
                  : t.Horizontal == PictureText::Align::kCentre ? t.X - w / 2
                                                                : t.X - w;
    rects.emplace_back(x, t.Y - metrics.height() / 2, w, metrics.height());
  }
  return rects;
}

// At its smallest size every text of the spectrum stands apart and whole: the labels, the
// notes in the picture, the line under it; Escape and the desktop's close key put it away.
TEST_F(MonitorWindowTest, TheSpectrumsTextsStandApartAtItsSmallestSizeAndEscapeClosesIt) {
  form = std::make_unique<TQuorMonitorForm>(QStringList{"--sensor", "bogus:1:2"},
                                            dir / "QuorMonitor.conf");
  ASSERT_TRUE(testing::WaitFor([&] { return form->Model().Run() == RunState::kReady; }, 5000));
  form->show();
  form->OpenSpectrum();
  SpectrumWindow* spectrum = form->Spectrum();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(spectrum));
  // The refused sensor, said once and plainly.
  EXPECT_TRUE(spectrum->StatusText().startsWith(
      "Counts: the sensor given with --sensor is not used: 'bogus:1:2' is no sensor"))
      << spectrum->StatusText().toStdString();
  EXPECT_EQ(spectrum->StatusText().count("sensor"), 3) << spectrum->StatusText().toStdString();

  auto expectApart = [&](const char* what) {
    spectrum->resize(spectrum->minimumSize());
    ASSERT_TRUE(
        testing::WaitFor([&] { return spectrum->size() == spectrum->minimumSize(); }, 5000));
    QCoreApplication::processEvents();
    const std::vector<QRect> rects = TextRects(*spectrum);
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_TRUE(spectrum->Plot()->rect().contains(rects[i]))
          << what << ": " << spectrum->Picture().Texts[i].Text;
      for (size_t j = i + 1; j < rects.size(); ++j) {
        EXPECT_FALSE(rects[i].intersects(rects[j]))
            << what << ": " << spectrum->Picture().Texts[i].Text << " / "
            << spectrum->Picture().Texts[j].Text;
      }
    }
    QLabel* status = spectrum->Status();
    EXPECT_FALSE(status->geometry().intersects(spectrum->Plot()->geometry())) << what;
    EXPECT_LE(status->heightForWidth(status->width()), status->height()) << what;
  };
  expectApart("no samples");
  // Five seconds of samples at 100 sps: less than the first Welch window.
  const std::vector<int32_t> row(3, 0);
  for (int i = 0; i < 500; ++i) form->Model().Acquisition().SampleTap(row);
  spectrum->hide();
  form->OpenSpectrum();  // shown again: brought up to date at once
  ASSERT_TRUE(testing::WaitFor([&] { return spectrum->Curves().Rows == 500; }, 10000));
  expectApart("collecting");

  QTest::keyClick(spectrum, Qt::Key_Escape);
  EXPECT_FALSE(spectrum->isVisible());
  form->OpenSpectrum();
  EXPECT_TRUE(spectrum->isVisible());
  QTest::keySequence(spectrum, QKeySequence::Close);
  EXPECT_FALSE(spectrum->isVisible());
}

// The spectrum opens beside the main window where the screen has room, else over its plot,
// never over START and the error list, and always within the screen: on screens of
// 1600 x 1200 and 1024 x 768, each in a run of its own.
TEST_F(MonitorWindowTest, TheSpectrumOpensBesideTheMainWindowWithinTheScreen) {
  if (!qEnvironmentVariableIsSet("KUVO_TEST_SPECTRUM_SCREEN")) {
    for (const auto& [w, h] : {std::pair{1600, 1200}, std::pair{1024, 768}}) {
      QString output;
      const int status = kuvo::testing::RunAgain(
          "MonitorWindowTest.TheSpectrumOpensBesideTheMainWindowWithinTheScreen",
          {"QT_QPA_PLATFORM=offscreen:configfile=" +
               QString::fromStdString(kuvo::testing::ScreenFile(dir, 96, w, h)),
           "KUVO_TEST_SPECTRUM_SCREEN=1"},
          output);
      EXPECT_EQ(status, 0) << w << " x " << h << ":\n" << output.toStdString();
    }
    return;
  }
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->OpenSpectrum();
  SpectrumWindow* spectrum = form->Spectrum();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(spectrum));
  const QRect area = spectrum->screen()->availableGeometry();
  EXPECT_TRUE(testing::WaitFor([&] { return area.contains(spectrum->frameGeometry()); }, 5000));
  for (std::string_view name : {texts::kStartPanel, std::string_view("ErrorGroupBox")}) {
    QWidget* control = form->Control(name);
    const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
    EXPECT_FALSE(spectrum->frameGeometry().intersects(global)) << std::string(name);
  }
}

TEST_F(MonitorWindowTest, EveryTextWholeAtALargerFontAndAtAScaleFactor) {
  CheckLargerFontAndScaleFactor("MonitorWindowTest.EveryTextWholeAndTheWindowOnItsScreen");
}

// F2 (or the context menu) opens the spectrum in a window of its own, in acceleration for the
// sensor given; it follows the run to its last row. The main window gains no control.
TEST_F(MonitorWindowTest, F2OpensTheSpectrumWhichFollowsTheRun) {
  form = std::make_unique<TQuorMonitorForm>(QStringList{"--sensor", "geophone:4.5:0.7:28.8"},
                                            dir / "QuorMonitor.conf");
  ASSERT_TRUE(testing::WaitFor([&] { return form->Model().Run() == RunState::kReady; }, 5000));
  EXPECT_EQ(ReadFile(dir / "QuorMonitor.conf"), "sensor=geophone:4.5:0.7:28.8\r\n");
  EXPECT_EQ(form->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_FALSE(form->actions().isEmpty());
  EXPECT_EQ(form->actions().front()->text(), "Spectrum...");

  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_F2);
  SpectrumWindow* spectrum = form->Spectrum();
  ASSERT_NE(spectrum, nullptr);
  EXPECT_TRUE(spectrum->isVisible());
  EXPECT_TRUE(spectrum->isWindow());
  EXPECT_FALSE(form->centralWidget()->isAncestorOf(spectrum));

  Widget<QCheckBox>(texts::kLoadExtCheckBox)->click();  // no config.txt is looked for
  Recorder recorder({"--seconds", "40", "--speed", "8", "--hold", "--signal", "noise"});
  RecordAll(recorder);
  // The spectrum of every row decoded, within one update of the last.
  ASSERT_TRUE(
      testing::WaitFor([&] { return spectrum->Curves().Rows == form->SpectrumSamples().Added(); },
                       2 * SpectrumWindow::kUpdateMs));
  EXPECT_GE(form->SpectrumSamples().Added(), 39 * 100);
  EXPECT_TRUE(spectrum->Curves().Acceleration);
  EXPECT_EQ(spectrum->Curves().Db.size(), 3u);
  EXPECT_FALSE(spectrum->Curves().Periods.empty());
  EXPECT_TRUE(spectrum->StatusText().startsWith("Last ")) << spectrum->StatusText().toStdString();
  StopToReady();
}

}  // namespace
}  // namespace kuvo::monitor::ui
