// QuorMonitor's spectrum window: the PSD of the last minutes of every channel against the noise
// models, brought up to date every few seconds while it is shown. The transforms run on the
// spectrum worker's thread; the window only takes a snapshot of the samples and paints.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "common/ui/screen_place.h"
#include "monitor/spectrum_plot.h"
#include "monitor/spectrum_worker.h"
#include "quality/sensor_setting.h"

namespace kuvo::monitor::ui {

// Paints a spectrum picture, laid out again only when the curves or the size change.
class SpectrumPlot : public QWidget {
 public:
  explicit SpectrumPlot(QWidget* parent);
  void SetCurves(const SpectrumCurves& curves);
  const SpectrumPicture& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();
  SpectrumCurves curves_;
  SpectrumPicture picture_;
};

class SpectrumWindow : public QWidget {
 public:
  // Every this many milliseconds while shown: a new Welch window completes about as often.
  static constexpr int kUpdateMs = 5000;

  SpectrumWindow(const SpectrumBuffer& buffer, quality::SensorChoice sensor, QWidget* parent);
  ~SpectrumWindow() override;

  // The spectrum shown (its Rows: of the buffer it was computed from).
  const SpectrumCurves& Curves() const { return curves_; }
  QString StatusText() const { return status_->text(); }
  // Whether the data still comes, and why not (from the main window's run).
  void SetDataNote(const std::string& note);
  // Opens beside the main window (over its plot where the screen has no room beside it).
  void OpenBeside(QWidget* main, QWidget* plot);
  const SpectrumPicture& Picture() const;
  QWidget* Plot() const;
  QLabel* Status() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A snapshot to the worker when the buffer has anything new.
  void Update();
  void Show(SpectrumCurves curves);
  void ShowStatus();
  // The status wraps to as many lines as the width needs, and the window keeps room for them.
  void KeepStatusWhole();

  const SpectrumBuffer& buffer_;
  quality::SensorChoice sensor_;
  std::string dataNote_;
  bool placed_ = false;
  kuvo::ui::KeepOnScreen* onScreen_;
  SpectrumCurves curves_;
  int64_t rowsSubmitted_ = -1;
  int32_t rateSubmitted_ = 0;
  SpectrumPlot* plot_;
  QLabel* status_;
  QTimer timer_;
  std::unique_ptr<SpectrumWorker> worker_;
};

}  // namespace kuvo::monitor::ui
