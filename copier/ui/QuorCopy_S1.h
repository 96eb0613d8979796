// The copier's window TQuorCopyForm_S: forwards every event to QuorCopyModel and renders its
// state. The status bar shows the hint of the control under the mouse.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QWidget>
#include <map>
#include <memory>

#include "common/ui/colour_panel.h"
#include "common/ui/screen_place.h"
#include "copier/copier_model.h"
#include "platform/drives/device_notifier.h"

namespace kuvo::copier {

using ui::ColourPanel;

// The progress line on one line of the given width: what is being done gives way, shortened
// in its middle, so that the figures (bytes, rate, time left, share) always show whole.
QString ProgressLine(const QFontMetrics& metrics, int width, const QString& what,
                     const QString& figures);

class TQuorCopyForm_S : public QWidget {
  Q_OBJECT
 public:
  // notifier may be null (tests drive OnDeviceChange themselves).
  TQuorCopyForm_S(QuorCopyModel& model, platform::DeviceNotifier* notifier);

  void Render();
  // 1 at the design font; larger where the font needs the layout larger (every place with it).
  double Scale() const { return scale_; }

  // Controls by their names, for tests.
  ColourPanel* CopyAllPanel;
  ColourPanel* CopyLastPanel;
  ColourPanel* DeletePanel;
  ColourPanel* NewDirPanel;
  ColourPanel* NewDir2Panel;
  QCheckBox* DeleteCheckBox;
  QCheckBox* DeleteOnlyCheckBox;
  QCheckBox* IniFileCheckBox;
  QCheckBox* ConfigDelCheckBox;
  QCheckBox* SingleCopyCheckBox;
  QCheckBox* RilkCheckBox;
  QLineEdit* DirectoryEdit;
  QLineEdit* Directory2Edit;
  QLabel* QuorLabel;
  QLabel* FirstCopyLabel;
  QLabel* SecondCopyLabel;
  QLabel* StatusBar;
  QProgressBar* Progress;
  QLabel* ProgressText;  // the progress line, over the bar
  QLabel* ReportLabel;
  QLabel* FailureLabel;  // what failed and why, once an operation failed for good
  QListWidget* SourceDirListBox;
  QListWidget* DrainDirListBox;
  QListWidget* Drain2DirListBox;
  QListWidget* FileListBox;
  QComboBox* SourceDriveBox;
  QComboBox* DrainDriveBox;
  QComboBox* Drain2DriveBox;
  QComboBox* DummyDriveBox;
  QFrame* CommandPanel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void Connect();
  void WatchHint(QWidget* widget, const std::string* hint);
  void DeviceNotice();

  QuorCopyModel& model_;
  platform::DeviceNotifier* notifier_;
  std::unique_ptr<QSocketNotifier> socket_;
  std::map<QObject*, const std::string*> hints_;
  std::string hoverHint_;
  bool rendering_ = false;
  double scale_ = 0;  // taken at the first rendering, once the captions are there
  void ScaleLayout();
};

}  // namespace kuvo::copier
