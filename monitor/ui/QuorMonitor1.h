// QuorMonitor's main window: the live plot with its run, save, display and analysis controls,
// and the spectrum window it opens from its context menu.
#pragma once

#include "monitor/spectrum_model.h"
#include "monitor/ui/viewer_window.h"
#include "quality/sensor_setting.h"

namespace kuvo::monitor::ui {

class SpectrumWindow;

class TQuorMonitorForm : public ViewerWindow {
 public:
  // args: the port, and --sensor VALUE for the spectrum (kept in settingsFile for the next start).
  explicit TQuorMonitorForm(const QStringList& args, const std::filesystem::path& settingsFile =
                                                         quality::UserSettingsFile("QuorMonitor"));
  ~TQuorMonitorForm() override;

  // Opens the spectrum window, or brings it to the front.
  void OpenSpectrum();
  SpectrumWindow* Spectrum() const { return spectrum_; }
  const SpectrumBuffer& SpectrumSamples() const { return spectrumSamples_; }

 protected:
  void BuildControls() override;
  // The spectrum says whether the data still comes.
  void Rendered() override;

 private:
  // Takes the sensor option out of the arguments.
  QStringList TakeSensor(const QStringList& args, const std::filesystem::path& settingsFile);

  quality::SensorChoice sensor_;
  SpectrumBuffer spectrumSamples_;  // filled whether the window is open or not
  SpectrumWindow* spectrum_ = nullptr;
};

}  // namespace kuvo::monitor::ui
