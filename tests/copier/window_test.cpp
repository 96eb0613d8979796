// The copier's window, offscreen: it renders the model's state and forwards clicks to it; the
// status bar shows the hint of the control under the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/ui/screen_place.h"
#include "copier/ui/QuorCopy_S1.h"
#include "tests/common/display_rerun.h"
#include "tests/common/test_display.h"
#include "tests/copier/copier_fixture.h"

namespace kuvo::copier::testing {
namespace {

// The focus reaches widget once the events before it are handled.
bool WaitForFocus(QWidget* widget) {
  for (int i = 0; i < 200 && !widget->hasFocus(); ++i) QTest::qWait(10);
  return widget->hasFocus();
}

class WindowTest : public CopierTest {
 protected:
  void TearDown() override { host.onChange = nullptr; }
  void SetUp() override {
    Plug(1);
    Start();
    form = std::make_unique<TQuorCopyForm_S>(*model, nullptr);
    host.onChange = [this]() { form->Render(); };
    form->Render();
    form->show();
  }
  std::unique_ptr<TQuorCopyForm_S> form;
};

TEST_F(WindowTest, ShowsTheCardAndTargets) {
  EXPECT_EQ(form->windowTitle().toStdString(),
            "   Kuvo Copy                                  Ver.  29-Oct-2013");
  EXPECT_EQ(form->size(), QSize(536, 422));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->QuorLabel->text().toStdString(), "KUVO017");
  EXPECT_EQ(form->FirstCopyLabel->text().toStdString(), "First Copy (USB1)");
  EXPECT_EQ(form->SecondCopyLabel->text().toStdString(), "Second Copy (PC)");
  EXPECT_TRUE(form->CommandPanel->isVisible());
  EXPECT_FALSE(form->DeletePanel->isVisible());
  EXPECT_EQ(form->CopyAllPanel->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_EQ(form->DrainDriveBox->currentText().toStdString(), usb1() + "  STICK1");
  EXPECT_FALSE(form->SourceDriveBox->isEnabled());
  EXPECT_EQ(form->FileListBox->item(0)->text().toStdString(), "K017_log.txt");
  EXPECT_FALSE(form->NewDir2Panel->isHidden());
  // KUVO_SCREENSHOT=path.png keeps a picture of the window (for the user guide).
  if (const char* path = std::getenv("KUVO_SCREENSHOT")) form->grab().save(path);
}

TEST_F(WindowTest, ClicksReachTheModelAndHintsShowInTheStatusBar) {
  QTest::mouseClick(form->SingleCopyCheckBox, Qt::LeftButton);
  EXPECT_TRUE(model->State().SingleCopyCheckBox.Checked);
  EXPECT_EQ(form->SecondCopyLabel->text().toStdString(), "No Second Copy");
  EXPECT_TRUE(form->Drain2DriveBox->isHidden());

  QTest::mouseClick(form->CopyAllPanel, Qt::LeftButton);
  EXPECT_TRUE(fs::exists(usb1() + "/131029/data2.bin"));
  const std::string done = "   Copy Done       " + Manifest();
  EXPECT_EQ(form->StatusBar->text().toStdString(), done);
  EXPECT_TRUE(form->DeletePanel->isVisible());
  EXPECT_TRUE(form->ReportLabel->isVisible());
  EXPECT_EQ(form->ReportLabel->text().toStdString(), "Report: " + Offload() + "_report.txt");

  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(form->DeletePanel, &enter);
  EXPECT_EQ(form->StatusBar->text().toStdString(), "  Deletes KUVO sD Card;  performs no Copy !!");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->DeletePanel, &leave);
  EXPECT_EQ(form->StatusBar->text().toStdString(), done);
}

TEST_F(WindowTest, ProgressShowsBytesRateAndTimeLeftBesideTheStatus) {
  WriteFile(card("131029/big.bin"), std::string(2 << 20, 'b'));
  files.slowPolls = 30;  // each copy reports for a while, so the window shows it under way
  QTest::mouseClick(form->SingleCopyCheckBox, Qt::LeftButton);
  // A target folder of a long name: the progress line is wider than the bar.
  QTest::mouseClick(form->NewDirPanel, Qt::LeftButton);
  QTest::keyClicks(form->DirectoryEdit, "Station 17 winter campaign, offload of the second card");
  QTest::keyClick(form->DirectoryEdit, Qt::Key_Return);
  bool seen = false;
  const char* screenshot = std::getenv("KUVO_SCREENSHOT_PROGRESS");
  int slices = 0;
  host.onSlice = [&]() {
    // For the picture the copy takes real time, so that the rate and the time left show.
    if (screenshot) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (seen || !form->Progress->isVisible() || (screenshot && ++slices < 45)) return;
    seen = true;
    EXPECT_EQ(form->StatusBar->text().toStdString(), "    Copying ...   ");
    // Neither covers the other.
    QRect bar(form->Progress->mapTo(form.get(), QPoint(0, 0)), form->Progress->size());
    EXPECT_FALSE(bar.intersects(form->StatusBar->geometry()));
    // One line, whole within the bar: the target gives way, the figures stay.
    EXPECT_FALSE(form->Progress->isTextVisible());
    const QString line = form->ProgressText->text();
    EXPECT_TRUE(line.startsWith("13102")) << line.toStdString();  // the day copied
    EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
    EXPECT_TRUE(line.contains(" of ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("%")) << line.toStdString();
    EXPECT_LE(form->ProgressText->fontMetrics().horizontalAdvance(line),
              form->ProgressText->contentsRect().width());
    EXPECT_EQ(form->ProgressText->geometry(), form->Progress->rect());
    // KUVO_SCREENSHOT_PROGRESS=path.png keeps a picture of a copy under way (for the guide).
    if (screenshot) form->grab().save(screenshot);
  };
  QTest::mouseClick(form->CopyAllPanel, Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(form->Progress->isVisible());
}

TEST(ProgressLineTest, FiguresStayWholeOnOneLineAndWhatIsDoneGivesWay) {
  const QFontMetrics metrics(QFont("MS Sans Serif", 8));
  const QString figures = "1.2 of 3.4 GB  85.5 MB/s  0:01 left   38%";
  const QString what = "131029 -> /media/anna/Station 17 winter campaign, second card";
  const int wide = metrics.horizontalAdvance(what + "   " + figures);
  struct Case {
    int width;
    bool whole, figuresWhole;
  };
  for (const Case& c : {Case{wide + 10, true, true}, Case{wide - 60, false, true},
                        Case{metrics.horizontalAdvance(figures) / 2, false, false}}) {
    const QString line = ProgressLine(metrics, c.width, what, figures);
    EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
    EXPECT_EQ(line == what + "   " + figures, c.whole) << line.toStdString();
    EXPECT_EQ(line.endsWith("   " + figures), c.figuresWhole) << line.toStdString();
    EXPECT_TRUE(line.startsWith("131029")) << line.toStdString();
  }
}

// A copy that fails for good shows what failed and why in the window, which stays open with
// nothing left to start until the user closes it.
TEST_F(WindowTest, AFailedCopyStaysInViewWithItsReasonUntilTheWindowIsClosed) {
  files.failUnder = usb1();
  files.failError = "cannot write " + usb1() + "/131028/data1.bin: No space left on device";
  QTest::mouseClick(form->CopyAllPanel, Qt::LeftButton);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].rfind("  Copy failed\n\n131028 -> " + usb1(), 0), 0u)
      << host.messages[0];
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->FailureLabel->isVisible());
  EXPECT_EQ(form->FailureLabel->text().toStdString(), host.messages[0].substr(2));
  EXPECT_TRUE(form->FailureLabel->text().contains("No space left on device (3 attempts)"));
  EXPECT_EQ(form->StatusBar->text().toStdString(), "  Copy failed");
  EXPECT_EQ(form->StatusBar->palette().color(QPalette::Window), QColor(255, 0, 0));
  for (QWidget* w :
       {static_cast<QWidget*>(form->CopyAllPanel), static_cast<QWidget*>(form->CopyLastPanel),
        static_cast<QWidget*>(form->DeletePanel), static_cast<QWidget*>(form->NewDirPanel)}) {
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  }
  // Nothing else of the command area lies under the reason.
  for (QWidget* w : form->CommandPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w != form->FailureLabel && w->isVisible()) {
      EXPECT_FALSE(w->geometry().intersects(form->FailureLabel->geometry()))
          << w->objectName().toStdString();
    }
  }
  // The whole reason lies within the command area.
  EXPECT_LE(form->FailureLabel->heightForWidth(form->FailureLabel->width()),
            form->FailureLabel->height());
  // KUVO_SCREENSHOT_FAILURE=path.png keeps a picture of it (for the user guide).
  if (const char* path = std::getenv("KUVO_SCREENSHOT_FAILURE")) form->grab().save(path);
  EXPECT_EQ(host.endStatus, 1);  // the status the program ends with once it is closed
  EXPECT_TRUE(form->close());
}

// Whatever the display: every caption whole within the window (the target titles at their
// widest), and at the default font the window as designed, 536 x 422.
TEST_F(WindowTest, EveryCaptionWhole) {
  const std::vector<std::pair<QWidget*, QString>> captions = {
      {form->FirstCopyLabel, "First Copy (USB1)"},
      {form->SecondCopyLabel, "Second Copy (USB2)"},
      {form->CopyAllPanel, ""},
      {form->CopyLastPanel, ""},
      {form->DeletePanel, ""},
      {form->NewDirPanel, ""},
      {form->DeleteCheckBox, ""},
      {form->DeleteOnlyCheckBox, ""},
      {form->IniFileCheckBox, ""},
      {form->ConfigDelCheckBox, ""},
      {form->SingleCopyCheckBox, ""}};
  for (const auto& [control, widest] : captions) {
    std::map<QWidget*, QString> sample;
    if (!widest.isEmpty()) sample[control] = widest;
    const QSize need = ui::NeededSize(control, sample);
    EXPECT_LE(need.width(), control->width()) << control->objectName().toStdString();
    EXPECT_LE(need.height(), control->height()) << control->objectName().toStdString();
    EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
        << control->objectName().toStdString();
  }
  EXPECT_TRUE(form->rect().contains(form->CommandPanel->geometry()));
  if (qEnvironmentVariableIsSet("KUVO_TEST_LARGER_FONT")) {
    EXPECT_GT(form->Scale(), 1.0);
  } else if (form->Scale() == 1) {
    EXPECT_EQ(form->size(), QSize(536, 422));
    EXPECT_EQ(form->CopyAllPanel->geometry(), QRect(4, 8, 80, 32));
  }
}

TEST_F(WindowTest, EveryCaptionWholeAtALargerFont) {
  QString output;
  const int status = kuvo::testing::RunAgain("WindowTest.EveryCaptionWhole",
                                             kuvo::testing::LargerFontDisplay(home()), output);
  EXPECT_EQ(status, 0) << output.toStdString();
}

// Tab goes through the targets, the operations, their options and the new directories; Space or
// Enter presses the coloured panels.
TEST_F(WindowTest, TheKeyboardReachesAndPressesEveryControl) {
  const std::vector<std::string> order = kuvo::testing::TabOrder(form.get(), form->DrainDirListBox);
  // Delete sD-Card is hidden until a copy is done.
  EXPECT_EQ(order, (std::vector<std::string>{"DrainDirListBox", "DrainDriveBox", "Drain2DirListBox",
                                             "Drain2DriveBox", "CopyAllPanel", "CopyLastPanel",
                                             "DeleteCheckBox", "DeleteOnlyCheckBox",
                                             "IniFileCheckBox", "ConfigDelCheckBox",
                                             "SingleCopyCheckBox", "NewDirPanel", "NewDir2Panel"}));

  form->NewDirPanel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form->NewDirPanel, Qt::Key_Return);
  EXPECT_TRUE(form->DirectoryEdit->isVisible());
  ASSERT_TRUE(WaitForFocus(form->DirectoryEdit));
  QTest::keyClicks(form->DirectoryEdit, "Run 8");
  QTest::keyClick(form->DirectoryEdit, Qt::Key_Return);
  EXPECT_TRUE(fs::is_directory(usb1() + "/Run 8"));

  form->CopyAllPanel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form->CopyAllPanel, Qt::Key_Space);
  EXPECT_TRUE(fs::exists(usb1() + "/Run 8/131029/data2.bin"));
  EXPECT_TRUE(form->DeletePanel->isVisible());
}

TEST_F(WindowTest, NewDirectoryThroughTheTextBox) {
  QTest::mouseClick(form->NewDirPanel, Qt::LeftButton);
  EXPECT_TRUE(form->DirectoryEdit->isVisible());
  QTest::keyClicks(form->DirectoryEdit, "Run 7");
  QTest::mouseDClick(form->DirectoryEdit, Qt::LeftButton);
  EXPECT_TRUE(fs::is_directory(usb1() + "/Run 7"));
  EXPECT_FALSE(form->DirectoryEdit->isVisible());
  EXPECT_TRUE(form->DirectoryEdit->text().isEmpty());
}

}  // namespace
}  // namespace kuvo::copier::testing

// The application object must outlive every window and go before the program's static objects.
int main(int argc, char** argv) {
  // Listing the tests (at build time) and running them need no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
