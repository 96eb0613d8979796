// The model of a live viewer's window: program start and port scan, START and STOP, and
// everything the window shows of its acquisition run (which decodes, records and lists the
// stream). The window forwards its events here and renders the form state; `kuvo decode`
// drives the same model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acquisition/run_model.h"
#include "monitor/canvas.h"
#include "monitor/form_state.h"
#include "monitor/plot_model.h"
#include "platform/clock/local_clock.h"
#include "platform/clock/scheduler.h"
#include "platform/serial/serial_port.h"

namespace kuvo::monitor {

using acquisition::RunState;

struct ViewerServices {
  platform::SerialPort& Port;
  platform::PortScanner& Scanner;
  platform::Scheduler& Timers;
  std::function<platform::LocalTime()> Clock;
  std::filesystem::path WorkDir;
  // Finds a lost port again, so that the run goes on when it comes back; none: a lost port
  // ends the run for good.
  acquisition::PortWatch* Watch = nullptr;
};

// The most lines the boot memo holds. It is never cleared, so a line flooded with boot blocks
// would otherwise fill the memory; the most recent lines are what a user looks at.
inline constexpr size_t kBootMemoLines = 2000;

// The boot window: hidden at start, shown by boot lines and on request; its memo keeps the most
// recent lines of all runs.
struct BootForm {
  std::string Caption;
  bool Visible = false;
  std::vector<std::string> Lines;  // the most recent lines, at most kBootMemoLines
  size_t LinesDropped = 0;         // lines added before them and no longer held
  int ShowRequests = 0;            // bring the boot window to the front
  int RaiseMainRequests = 0;       // bring the main window to the front again

  // Adds a line; once the memo is full the older half gives way (so that adding stays cheap).
  void AddLine(std::string line) {
    if (Lines.size() >= kBootMemoLines) {
      const size_t drop = Lines.size() - kBootMemoLines / 2;
      Lines.erase(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(drop));
      LinesDropped += drop;
    }
    Lines.push_back(std::move(line));
  }
};

class ViewerModel : private acquisition::RunEvents {
 public:
  ViewerModel(const stream::StreamCapacity& capacity, ViewerServices services);
  ~ViewerModel() override;

  // Program start, shortly after the window appears: lays the windows out, sets the screen
  // defaults, completes a recording a crash left unfinished, then starts a run on the port
  // given as first argument or scans the ports.
  WindowLayout StartTimerTimer(const std::vector<std::string>& args, int screenHeight);
  // START or STOP, by the panel's caption.
  void StartPanelClick();
  // Bytes from the port, in arrival order.
  void PortData(std::span<const uint8_t> bytes) { run_.PortData(bytes); }
  // The port failed during a run (for example a serial adapter pulled out).
  void PortFailed(const std::string& reason) { run_.PortFailed(reason); }
  // About once a second: what was recorded reaches the disk.
  void Tick() { run_.Tick(); }

  // A radio button of the channel, rate or gain group was clicked.
  void RadioButtonClick(std::string_view name);
  // A check box changed state; its own handler, if any, runs.
  void CheckBoxClick(std::string_view name, bool checked);
  void PortComboBoxChange(const std::string& text);
  void FormDblClick();
  Point FormResize(int windowWidth, int windowHeight) { return plot_->FormResize(windowWidth, windowHeight); }
  // The window's controls drawn at this scale of their design (a larger font): before the start.
  void ScaleLayout(double scale) { plot_->ScaleLayout(scale); }
  void ZoomInPanelClick() { plot_->ZoomInPanelClick(); }
  void ZoomOutPanelClick() { plot_->ZoomOutPanelClick(); }
  void IncAmpPanelClick() { plot_->IncAmpPanelClick(); }
  void DecAmpPanelClick() { plot_->DecAmpPanelClick(); }

  const FormState& Form() const { return form_; }
  FormState& Form() { return form_; }
  const BootForm& Boot() const { return boot_; }
  const std::string& Caption() const { return caption_; }
  PlotModel& Plot() { return *plot_; }
  const stream::StreamState& State() const { return s_; }
  stream::StreamState& State() { return s_; }
  RunState Run() const { return started_ ? run_.State() : RunState::kScanning; }
  acquisition::RunModel& Acquisition() { return run_; }
  void SetCanvas(Canvas& canvas) { plot_->SetCanvas(canvas); }
  // A message the window shows as a modal box, once.
  std::optional<std::string> TakeMessage() { return run_.TakeMessage(); }
  // The data file completed by the last run, if any.
  const std::filesystem::path& LastRecording() const { return run_.LastRecording(); }
  // What the last START found wrong with "config.txt", as shown in the status bar then.
  const recording::HeaderProblem& HeaderNote() const { return run_.HeaderNote(); }

 protected:
  // Builds the window's controls with their captions, hints, colours and initial states.
  virtual void BuildForm() = 0;
  // The run switches, read from the window at START.
  virtual acquisition::RunSwitches ReadRunSwitches() const;
  // Adds the controls both viewers have; listsCaption is that of the error list's check box.
  void AddSharedControls(std::string listsCaption);
  // Sets up the model; called once by the derived constructor, which provides the plot.
  void Init(std::unique_ptr<PlotModel> plot, std::string caption, std::string bootCaption);

  FormState form_;
  acquisition::RunModel run_;
  stream::StreamState& s_;
  NullCanvas nullCanvas_;

 private:
  void InitParams();
  void SetFormParams();
  void StartRun();
  void SetStatus(std::string_view text, std::optional<Rgb> colour);
  void LockRunControls(bool locked);
  // The note beside the status text: the last recording's name, or a recovered one's.
  void SetRecordingNote(std::string text);

  // acquisition::RunEvents
  void StatusChanged(std::string_view text, acquisition::Tone tone) override;
  void RunReset() override;
  void HeaderComposed() override;
  void Connecting() override;
  void RecordingRefused() override;
  void RunStopped() override;
  void RecordingDone(const std::filesystem::path& file) override;
  void LeftoverFound(const recording::Recovery& what) override;
  void DataBlockHandled() override;
  void SecondComplete() override { plot_->SecondComplete(); }
  void GpsBlockHandled() override;
  void ShiftBlockHandled() override;
  void HeaderApplied(stream::HeaderVerdict verdict, bool parametersChanged) override;
  void BootStarted() override;
  void BootLineReceived(std::string_view line) override;
  void BootEnded() override;

  ViewerServices services_;
  std::unique_ptr<PlotModel> plot_;
  BootForm boot_;
  std::string caption_;
  bool started_ = false;  // the start-up step has run
};

}  // namespace kuvo::monitor
