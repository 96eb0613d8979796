// Feeds arbitrary bytes to the live monitor's model as its serial stream, the way kuvo decode
// does, with run switches, chunking and window events chosen by the input's first bytes, so that
// framing, header application, the plot, the checks, the lists and the data file all run.
//
// Input: five switch bytes, then the stream.
//   0: bit 0 Save Stream, 1 error list, 2 shift list, 3 high-pass, 4 one channel (else three),
//      5 auto scale, 6 no offset reset, 7 header holds last until a few chunks later
//   1: bits 0-2 sample rate (50, 100, 200, 400, 800), bits 3-7 plot seconds less one
//   2: chunk sizes: 0 the whole stream at once, else 1 to this many bytes (varying)
//   3: window events between chunks (zoom, amplitude, filter, resize, boot window): 0 none,
//      else the random seed of the chunk sizes and events
//   4: bit 0 the port fails instead of STOP; bits 1-7 STOP and START again after that many chunks
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch_dir.h"
#include "monitor/monitor_model.h"
#include "monitor/viewer_texts.h"

namespace {

namespace fs = std::filesystem;
using kuvo::monitor::MonitorModel;
using kuvo::monitor::RunState;
namespace texts = kuvo::monitor::texts;

constexpr size_t kSwitchBytes = 5;
constexpr const char* kRates[] = {"sps50RadioButton", "sps100RadioButton", "sps200RadioButton",
                                  "sps400RadioButton", "sps800RadioButton"};

struct NoPort : kuvo::platform::SerialPort {
  std::optional<std::string> Open(const std::string&) override { return std::nullopt; }
  void Close() override {}
};
struct NoPorts : kuvo::platform::PortScanner {
  std::vector<std::string> AvailablePorts() override { return {}; }
};

// The run's working directory, emptied before every input.
const fs::path& WorkDir() {
  static const kuvo::fuzz::ScratchDir dir("kuvo-fuzz-stream");
  return dir.path;
}

void EmptyWorkDir() {
  for (const auto& entry : fs::directory_iterator(WorkDir())) fs::remove_all(entry.path());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A completed recording begins with the final header block and ends with the end-of-file byte;
// its header is one block to a reader, and its name ends in letters and digits.
void CheckRecording(const MonitorModel& model) {
  if (model.Boot().Lines.size() > kuvo::monitor::kBootMemoLines) std::abort();
  const fs::path& path = model.LastRecording();
  if (path.empty()) return;
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || path.parent_path() != WorkDir()) std::abort();
  for (char c : extension.substr(1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) std::abort();
  }
  const std::string file = ReadFile(path);
  const std::string& header = model.State().HeaderBytes;
  if (file.size() < header.size() + 2 || file[0] != '\xF0' ||
      file.compare(1, header.size(), header) != 0 || file.back() != '\xEF') {
    std::abort();
  }
  if (header.size() > 512) std::abort();
  for (char c : header) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
}

class Run {
 public:
  Run(const uint8_t* switches, std::span<const uint8_t> stream)
      : stream_(stream), random_(switches[3]) {
    const uint8_t flags = switches[0];
    model_.StartTimerTimer({}, 1080);
    model_.RadioButtonClick(flags & 0x10 ? "Ch1RadioButton" : "Ch3RadioButton");
    model_.RadioButtonClick(kRates[(switches[1] & 7) % 5]);
    model_.CheckBoxClick(texts::kLoadExtCheckBox, false);
    model_.CheckBoxClick(texts::kSaveStreamCheckBox, flags & 0x01);
    model_.CheckBoxClick(texts::kSaveErrorCheckBox, flags & 0x02);
    model_.CheckBoxClick(texts::kSaveShiftCheckBox, flags & 0x04);
    model_.CheckBoxClick(texts::kFilterCheckBox, flags & 0x08);
    model_.CheckBoxClick(texts::kAutoScaleCheckBox, flags & 0x20);
    if (flags & 0x40) model_.CheckBoxClick(texts::kOffsetCheckBox, false);
    // As kuvo decode: a window no longer than the sample buffer holds.
    const kuvo::stream::StreamState& s = model_.State();
    const int32_t perSecond = s.SampleRate * s.ChannelCount;
    model_.State().PlotSeconds = std::min(1 + (switches[1] >> 3), s.Capacity.Samples / perSecond);
    lateHolds_ = flags & 0x80;
    maxChunk_ = switches[2];
    events_ = switches[3] != 0;
    portFails_ = switches[4] & 1;
    restartAfter_ = switches[4] >> 1;
  }

  void Go() {
    Start();
    for (size_t at = 0, chunk = 0; at < stream_.size(); ++chunk) {
      const size_t n = maxChunk_ == 0 ? stream_.size() : 1 + Next() % maxChunk_;
      const auto bytes = stream_.subspan(at, std::min(n, stream_.size() - at));
      at += bytes.size();
      model_.PortData(bytes);
      // A held stream is released by its timer; late, some chunks queue up meanwhile.
      if (!lateHolds_ || chunk % 4 == 3) timers_.RunPending();
      if (events_) Event();
      if (restartAfter_ != 0 && chunk + 1 == restartAfter_) {
        End(false);
        Start();
      }
    }
    End(portFails_);
  }

 private:
  uint32_t Next() {
    random_ = random_ * 1'103'515'245u + 12'345u;
    return random_ >> 8;
  }

  void Start() {
    model_.PortComboBoxChange("capture");
    model_.StartPanelClick();
    timers_.RunPending();
    if (model_.Run() != RunState::kWaiting) std::abort();
  }

  void End(bool portFails) {
    if (portFails) {
      model_.PortFailed("gone");
    } else if (model_.Run() != RunState::kReady) {
      model_.StartPanelClick();  // STOP
    }
    timers_.RunPending();
    if (model_.Run() != RunState::kReady) std::abort();
    CheckRecording(model_);
  }

  void Event() {
    switch (Next() % 16) {
      case 0:
        model_.ZoomInPanelClick();
        break;
      case 1:
        model_.ZoomOutPanelClick();
        break;
      case 2:
        model_.IncAmpPanelClick();
        break;
      case 3:
        model_.DecAmpPanelClick();
        break;
      case 4:
        model_.CheckBoxClick(texts::kFilterCheckBox,
                             !model_.Form().Get(texts::kFilterCheckBox).Checked);
        break;
      case 5:
        model_.FormResize(static_cast<int>(Next() % 2100), static_cast<int>(Next() % 1300));
        break;
      case 6:
        model_.FormDblClick();
        break;
      default:
        break;
    }
  }

  NoPort port_;
  NoPorts scanner_;
  kuvo::platform::ManualScheduler timers_;
  MonitorModel model_{{port_, scanner_, timers_,
                       [] { return kuvo::platform::LocalTime{2026, 12, 14, 9, 8, 7}; }, WorkDir()}};
  std::span<const uint8_t> stream_;
  uint32_t random_;
  bool lateHolds_ = false, events_ = false, portFails_ = false;
  size_t maxChunk_ = 0;
  size_t restartAfter_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSwitchBytes) return 0;
  EmptyWorkDir();
  Run(data, std::span(data + kSwitchBytes, size - kSwitchBytes)).Go();
  return 0;
}
