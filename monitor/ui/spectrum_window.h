// QuorMonitor's spectrum window: the PSD of the last minutes of every channel against the noise
// models, brought up to date every few seconds while it is shown. The transforms run on the
// spectrum worker's thread; the window only takes a snapshot of the samples and paints.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "monitor/spectrum_plot.h"
#include "monitor/spectrum_worker.h"
#include "quality/sensor_setting.h"

namespace kuvo::monitor::ui {

// Paints a spectrum picture, laid out again only when the curves or the size change.
class SpectrumPlot : public QWidget {
 public:
  explicit SpectrumPlot(QWidget* parent);
  void SetCurves(const SpectrumCurves& curves);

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

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // A snapshot to the worker when the buffer has anything new.
  void Update();
  void Show(SpectrumCurves curves);

  const SpectrumBuffer& buffer_;
  quality::SensorChoice sensor_;
  SpectrumCurves curves_;
  int64_t rowsSubmitted_ = -1;
  int32_t rateSubmitted_ = 0;
  SpectrumPlot* plot_;
  QLabel* status_;
  QTimer timer_;
  std::unique_ptr<SpectrumWorker> worker_;
};

}  // namespace kuvo::monitor::ui
