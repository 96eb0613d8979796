// The model of a live viewer's window: program start and port scan, START and STOP, the run's
// decoding, recording and lists, and everything the window shows of them. The window forwards
// its events here and renders the form state; `kuvo decode` drives the same model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "monitor/canvas.h"
#include "monitor/form_state.h"
#include "monitor/plot_model.h"
#include "platform/clock/local_clock.h"
#include "platform/clock/scheduler.h"
#include "platform/serial/serial_port.h"
#include "recording/data_file.h"
#include "recording/recording_header.h"
#include "stream/block_decoder.h"
#include "stream/run_lists.h"
#include "stream/stream_reader.h"

namespace kuvo::monitor {

struct ViewerServices {
  platform::SerialPort& Port;
  platform::PortScanner& Scanner;
  platform::Scheduler& Timers;
  std::function<platform::LocalTime()> Clock;
  std::filesystem::path WorkDir;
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

enum class RunState { kScanning, kReady, kStarting, kOpenFailed, kWaiting, kStreaming };

class ViewerModel : public stream::StreamEvents {
 public:
  ViewerModel(const stream::StreamCapacity& capacity, ViewerServices services);
  ~ViewerModel() override;

  // Program start, shortly after the window appears: lays the windows out, sets the screen
  // defaults, then starts a run on the port given as first argument or scans the ports.
  WindowLayout StartTimerTimer(const std::vector<std::string>& args, int screenHeight);
  // START or STOP, by the panel's caption.
  void StartPanelClick();
  // Bytes from the port, in arrival order.
  void PortData(std::span<const uint8_t> bytes);
  // The port failed during a run (for example a serial adapter pulled out).
  void PortFailed(const std::string& reason);

  // A radio button of the channel, rate or gain group was clicked.
  void RadioButtonClick(std::string_view name);
  // A check box changed state; its own handler, if any, runs.
  void CheckBoxClick(std::string_view name, bool checked);
  void PortComboBoxChange(const std::string& text);
  void FormDblClick();
  Point FormResize(int windowWidth, int windowHeight) { return plot_->FormResize(windowWidth, windowHeight); }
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
  RunState Run() const { return run_; }
  void SetCanvas(Canvas& canvas) { plot_->SetCanvas(canvas); }
  // A message the window shows as a modal box, once.
  std::optional<std::string> TakeMessage();
  // Called with the stored samples of every good data block (after the filter), when set.
  std::function<void(std::span<const int32_t>)> SampleTap;
  // The data file completed by the last run, if any.
  const std::filesystem::path& LastRecording() const { return dataFile_.FinalPath(); }
  // What the last START found wrong with "config.txt", as shown in the status bar then.
  const recording::HeaderProblem& HeaderNote() const { return headerProblem_; }

 protected:
  // Builds the window's controls with their captions, hints, colours and initial states.
  virtual void BuildForm() = 0;
  // The run switches, read from the window at START.
  virtual void ReadRunSwitches();
  // Adds the controls both viewers have; listsCaption is that of the error list's check box.
  void AddSharedControls(std::string listsCaption);
  // Sets up the model; called once by the derived constructor, which provides the plot.
  void Init(std::unique_ptr<PlotModel> plot, std::string caption, std::string bootCaption);

  FormState form_;
  stream::StreamState s_;
  NullCanvas nullCanvas_;

 private:
  void InitParams();
  void InitStart();
  void SetFormParams();
  void StartRun();
  void ContinueStart();
  void Connect2Kuvo();
  void StopRun();
  // Ends a run as STOP does: the recording is completed, the lists and the port closed.
  void FinishRun();
  void Feed(std::span<const uint8_t> bytes);
  void ReleaseHold();
  // Decodes the bytes that queued up while the stream was held, without holding again.
  void DrainQueue();
  void EndRunIfRecordingFailed();
  void EndRunOnFailure(std::string status);
  void SetStatus(std::string_view text, std::optional<Rgb> colour);
  void LockRunControls(bool locked);

  // Stream events.
  void LeadFound() override;
  void DataBlockHandled() override;
  void SecondComplete() override { plot_->SecondComplete(); }
  void GpsBlockHandled() override;
  void ShiftBlockHandled() override;
  bool HeaderBlockReceived() override;
  void BootStarted() override;
  void BootLineReceived(std::string_view line) override;
  void BootEnded() override;

  ViewerServices services_;
  stream::RunLists lists_;
  stream::BlockDecoder decoder_{s_, lists_};
  stream::StreamReader reader_{s_, decoder_, *this};
  recording::RecordingHeader header_;
  recording::DataFile dataFile_;
  std::unique_ptr<PlotModel> plot_;
  BootForm boot_;
  std::string caption_;
  RunState run_ = RunState::kScanning;
  bool stopAfterPause_ = false;  // STOP was asked for while START paused on its message
  std::vector<uint8_t> held_;  // bytes that arrived while the stream was held
  bool draining_ = false;      // those bytes are being decoded
  recording::HeaderProblem headerProblem_;
  std::string notRecorded_;    // why the run's recording could not be started
  uint64_t runNumber_ = 0;     // so that a timer of an ended run does nothing
  std::optional<std::string> message_;
};

}  // namespace kuvo::monitor
