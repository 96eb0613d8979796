// The Quor_SetUp window on the offscreen platform: a whole set-up made with mouse and keyboard,
// the hints in the status bar and the message for a missing template.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "setup/texts.h"
#include "setup/ui/QuorSetUp3.h"
#include "tests/common/test_display.h"
#include "tests/setup/setup_test_util.h"

namespace kuvo::setup::ui {
namespace {

using enum ControlId;
using testing::DataFile;
using testing::ReadBytes;
using testing::ScratchDir;

QApplication& App() {
  static int argc = 1;
  static char name[] = "kuvo_setup_window_tests";
  static char* argv[] = {name, nullptr};
  kuvo::testing::ChooseTestDisplay();
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  template <typename T>
  T* Get(TQuorSetUpForm3& form, ControlId id) {
    // Gives nullptr when the widget is of another class; most callers dereference at once, so T
    // must match the control.
    return qobject_cast<T*>(form.Widget(id));
  }
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void Click(TQuorSetUpForm3& form, ControlId id) {
    QWidget* w = form.Widget(id);
    ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
    // Near the left edge, because a radio button or check box ignores clicks beyond its indicator
    // and label, where the centre of a wide one may lie.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
  }
  ScratchDir dir;
};

TEST_F(WindowTest, MakesAndSavesASetUpWithMouseAndKeyboard) {
  dir.Put("config.300", DataFile("example.300"));
  TQuorSetUpForm3 form(dir.Path(), {});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The keyboard's part needs the focus, which only an active window gets (an X server without a
  // window manager activates it when asked, a desktop in its own time).
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form)) GTEST_SKIP() << "the window cannot be made active here";
  EXPECT_EQ(form.windowTitle().toStdString(), texts::kFormCaption);
  EXPECT_FALSE(form.Widget(SrateBox)->isVisible());

  Click(form, NewSetUpPanel);
  EXPECT_TRUE(form.Widget(SrateBox)->isVisible());
  EXPECT_FALSE(form.Widget(NewSetUpPanel)->isVisible());
  EXPECT_TRUE(form.WarnTimer()->isActive());
  EXPECT_EQ(form.WarnTimer()->interval(), 2000);
  EXPECT_TRUE(Get<QRadioButton>(form, sps200RadioButton)->isChecked());
  EXPECT_EQ(Get<QSpinBox>(form, LatSpinEdit)->text().toStdString(), "-33");
  EXPECT_EQ(Get<QSpinBox>(form, LonSpinEdit)->text().toStdString(), "+151");
  EXPECT_FALSE(form.Widget(LatSpinEdit)->isEnabled());

  Click(form, sps400RadioButton);
  EXPECT_TRUE(Get<QRadioButton>(form, sps400RadioButton)->isChecked());
  EXPECT_FALSE(Get<QRadioButton>(form, sps200RadioButton)->isChecked());
  Click(form, PreAmp4RadioButton);
  Click(form, HighPassCheckBox);
  Get<QSpinBox>(form, GPSCycleSpinEdit)->stepBy(-10);  // the arrows, ten times
  EXPECT_EQ(form.Model().State().GpsInterval, 20);
  Click(form, StartPosCheckBox);
  ASSERT_TRUE(form.Widget(LatSpinEdit)->isEnabled());
  form.Widget(LatSpinEdit)->setFocus();
  Get<QSpinBox>(form, LatSpinEdit)->stepBy(1);

  auto* name = Get<QLineEdit>(form, ProjectLabeledEdit);
  name->setFocus();  // leaving the latitude builds the start position
  EXPECT_EQ(form.Model().State().StartPos, ">SIP-32+151+0000");
  QTest::keyClicks(name, "Field-Site 9");
  EXPECT_TRUE(form.Model().State().NameUnconfirmed);
  QTest::mouseDClick(name, Qt::LeftButton);
  EXPECT_EQ(name->text().toStdString(), "FieldSite9");
  EXPECT_EQ(form.windowTitle().toStdString(), "QUOR 3C SetUp    FieldSite9");
  EXPECT_EQ(form.StatusLabel()->text().toStdString(), texts::kIdleNameOk);

  auto* save = Get<QPushButton>(form, SavePanel);
  Click(form, SavePanel);
  EXPECT_EQ(save->text().toStdString(), texts::kSaveConfig);
  EXPECT_FALSE(form.Widget(SrateBox)->isEnabled());
  EXPECT_TRUE(form.Widget(ChannelBox)->isEnabled());
  Click(form, SavePanel);
  EXPECT_FALSE(save->isVisible());

  const std::string expected = ReadBytes(DataFile("window_expected.hea"));
  EXPECT_EQ(ReadBytes(dir / "FieldSite9.hea"), expected);
  EXPECT_EQ(ReadBytes(dir / "config.txt"), expected);
}

TEST_F(WindowTest, OpensASavedSetUpFromTheListAndShowsHints) {
  dir.Put("Station.hea", DataFile("example.300"));
  TQuorSetUpForm3 form(dir.Path(), {});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  QWidget* list = form.Widget(SetUpFileBox);
  // The enter event is sent by hand, so the hint does not depend on where the platform's pointer
  // is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(list, &enter);
  EXPECT_EQ(form.statusBar()->currentMessage().toStdString(), "  Select available SetUp");

  auto* files = qobject_cast<QListWidget*>(list);
  // Stops the test before item(0) could be null.
  ASSERT_EQ(files->count(), 1);
  const QRect item = files->visualItemRect(files->item(0));
  // An item view takes its mouse events on the viewport, and visualItemRect gives viewport
  // coordinates.
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, item.center());
  EXPECT_EQ(Get<QLineEdit>(form, ProjectLabeledEdit)->text().toStdString(), "Station");
  EXPECT_TRUE(form.Widget(SavePanel)->isVisible());
  EXPECT_TRUE(form.Widget(ExitPanel)->isVisible());
  EXPECT_TRUE(form.Widget(GPSCycleBox)->isVisible());

  Click(form, ExitPanel);
  // Polls while events are processed, so the form may close after the click has returned.
  QTRY_VERIFY(!form.isVisible());
}

TEST_F(WindowTest, MissingTemplateShowsTheMessageAndCloses) {
  TQuorSetUpForm3 form(dir.Path(), {});
  QString shown;
  // Replaces the modal box, which would hold up the click until somebody answered it.
  form.ShowMessage = [&](const QString& text) { shown = text; };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Click(form, NewSetUpPanel);
  EXPECT_EQ(shown.toStdString(), "Default file \"config.300\" missed");
  QTRY_VERIFY(!form.isVisible());
}

TEST_F(WindowTest, SaveFailureStaysOnTheStatusBar) {
  dir.Put("config.300", DataFile("example.300"));
  // A directory under the target's name makes the write fail even for a user whom file permissions
  // would not stop.
  std::filesystem::create_directory(dir / "Blocked.hea");
  TQuorSetUpForm3 form(dir.Path(), {});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Click(form, NewSetUpPanel);
  auto* name = Get<QLineEdit>(form, ProjectLabeledEdit);
  QTest::keyClicks(name, "Blocked");
  QTest::mouseDClick(name, Qt::LeftButton);
  form.WarnTimer()->setInterval(10);  // ticks that would end the rotation with its idle text

  Click(form, SavePanel);
  // About ten ticks at 10 ms, each a chance for the rotation to overwrite the failure text.
  QTest::qWait(100);
  // rfind from position 0 tests for a prefix, so more text may follow the message.
  EXPECT_EQ(form.StatusLabel()->text().toStdString().rfind(texts::kSetUpNotSaved, 0), 0u)
      << form.StatusLabel()->text().toStdString();
  // A further change of a setting lets the failure text go, and the idle text returns.
  Click(form, PreAmp4RadioButton);
  QTRY_COMPARE(form.StatusLabel()->text().toStdString(), std::string(texts::kIdleNoWarnings));
}

// A message box waits for its OK: the warning timer, ticking fast here, neither rotates the status
// bar behind it nor ends the program before the box is answered. A failed load then ends the
// program; a template with values the form cannot show stays open, shown as the form shows it.
TEST_F(WindowTest, MessageBoxWaitsForTheUser) {
  struct Case {
    const char* templateText;  // nullptr: no template
    const char* boxText;       // a part of the box's text
    bool ends;
  };
  const Case cases[] = {
      {nullptr, "Default file \"config.300\" missed", true},
      {"CH_NUM=99\r\n", "line 1:  CH_NUM=99  ->  CH_NUM=3", false},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so the first one really has no template.
    ScratchDir work;
    if (c.templateText != nullptr) testing::WriteBytes(work / "config.300", c.templateText);
    TQuorSetUpForm3 form(work.Path(), {});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.WarnTimer()->setInterval(10);
    QString boxText;
    QString statusBehindBox;
    bool formStayed = false;
    // Armed before the click, which blocks in the box's own event loop; 300 ms leaves room for
    // about thirty ticks behind the box. If no box is open, boxText stays empty and the check
    // below fails.
    QTimer::singleShot(300, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      boxText = box->text();
      statusBehindBox = form.StatusLabel()->text();
      formStayed = form.isVisible();
      box->accept();
    });
    // Read before the click: a failed load must leave the status as it was, while a loaded
    // template already asks for the name.
    const QString statusBeforeBox =
        c.ends ? form.StatusLabel()->text() : QString(texts::kInsertName);
    Click(form, NewSetUpPanel);  // returns once the box is answered
    EXPECT_TRUE(boxText.contains(c.boxText)) << boxText.toStdString();
    EXPECT_TRUE(formStayed) << c.boxText;
    EXPECT_EQ(statusBehindBox, statusBeforeBox);
    if (c.ends) {
      QTRY_VERIFY(!form.isVisible());
    } else {
      // Time for about five ticks, so a form that wrongly closes by the timer would be noticed.
      QTest::qWait(50);
      EXPECT_TRUE(form.isVisible());
      // CH_NUM=99 cannot be shown, so the form falls back to 3, the button for channels 1 to 3.
      EXPECT_TRUE(Get<QRadioButton>(form, Channel1_2_3RadioButton)->isChecked());
      EXPECT_TRUE(form.WarnTimer()->isActive());  // the name request rotates again
    }
  }
}

}  // namespace
}  // namespace kuvo::setup::ui
