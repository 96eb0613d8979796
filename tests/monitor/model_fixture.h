// A live viewer's model with fake port, scanner, timers and clock, for tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "monitor/monitor_model.h"
#include "monitor/viewer_texts.h"
#include "sim/simulator.h"

namespace kuvo::monitor::testing {

struct FakePort : platform::SerialPort {
  std::optional<std::string> Open(const std::string& name) override {
    Opened = name;
    IsOpen = !Failure;
    return Failure;
  }
  void Close() override { IsOpen = false; }
  bool Busy() const override { return Failure && Held; }
  std::optional<std::string> Failure;
  bool Held = false;  // the failure is another program holding the port
  std::string Opened;
  bool IsOpen = false;
};

// A serial device that can be pulled out and put back.
struct FakeWatch : acquisition::PortWatch {
  std::string StableName(const std::string& port) override { return port; }
  bool Present(const std::string&) override { return There; }
  bool There = true;
};

struct FakeScanner : platform::PortScanner {
  std::vector<std::string> AvailablePorts() override { return Ports; }
  std::vector<std::string> Ports;
};

// Records what is drawn.
struct RecordingCanvas : Canvas {
  struct Stroke {
    std::vector<Point> Points;
    Rgb Colour;
  };
  void Clear(Rgb) override {
    ++Clears;
    Strokes.clear();
  }
  void Line(Point a, Point b, Rgb colour) override { Strokes.push_back({{a, b}, colour}); }
  void Polyline(std::span<const Point> p, Rgb colour) override {
    Strokes.push_back({{p.begin(), p.end()}, colour});
  }
  void Repaint() override { ++Repaints; }
  int Count(Rgb colour) const {
    int n = 0;
    for (const Stroke& s : Strokes) n += s.Colour == colour;
    return n;
  }
  int Clears = 0, Repaints = 0;
  std::vector<Stroke> Strokes;
};

inline std::filesystem::path FreshDir(const std::string& name) {
  auto dir = std::filesystem::path(::testing::TempDir()) / "monitor" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

template <typename Model = MonitorModel>
struct ViewerFixture {
  // watched: a lost port is awaited, and a run begins by itself when it is back.
  explicit ViewerFixture(const std::string& name, bool watched = false)
      : dir(FreshDir(name)),
        model(ViewerServices{port, scanner, timers,
                             [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; }, dir,
                             watched ? &watch : nullptr}) {
    model.SetCanvas(canvas);
  }
  // Program start without a port argument, with the given ports found.
  void Start(std::vector<std::string> ports = {"ttyS0"}) {
    scanner.Ports = std::move(ports);
    model.StartTimerTimer({}, 1080);
  }
  const std::string& Caption(std::string_view name) const { return model.Form().Get(name).Caption; }
  const Control& Get(std::string_view name) const { return model.Form().Get(name); }
  void Feed(const std::vector<uint8_t>& bytes) {
    model.PortData(bytes);
    timers.RunPending();
  }

  std::filesystem::path dir;
  FakePort port;
  FakeScanner scanner;
  FakeWatch watch;
  platform::ManualScheduler timers;
  RecordingCanvas canvas;
  Model model;
};

}  // namespace kuvo::monitor::testing
