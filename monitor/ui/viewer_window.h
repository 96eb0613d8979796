// The window of a live viewer, shared by QuorMonitor and QuorPlotter: the plot area, the
// serial port, the timers and the boot window, with every event forwarded to the model and
// its state rendered after it. Each program adds its own controls and their places.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "acquisition/device_watch.h"
#include "common/ui/colour_panel.h"
#include "common/ui/screen_place.h"
#include "monitor/ui/boot_window.h"
#include "monitor/ui/form_binding.h"
#include "monitor/ui/qimage_canvas.h"
#include "monitor/viewer_model.h"
#include "platform/clock/qt_scheduler.h"
#include "platform/serial/qt_serial_port.h"

namespace kuvo::monitor::ui {

using kuvo::ui::ColourPanel;

using ModelFactory = std::function<std::unique_ptr<ViewerModel>(ViewerServices)>;

class ViewerWindow : public QMainWindow {
 public:
  ViewerWindow(const ModelFactory& makeModel, std::unique_ptr<BootWindow> boot);
  ~ViewerWindow() override;

  ViewerModel& Model() { return *model_; }
  BootWindow& Boot() { return *boot_; }
  QWidget* Control(std::string_view name) const { return binding_->Widget(name); }

 protected:
  // Builds the controls and starts the program's start-up step; called by the derived
  // constructor. args are the command-line arguments after the program's name.
  void Setup(const QStringList& args);
  // Creates the program's controls with the helpers below, placing them with At.
  virtual void BuildControls() = 0;
  // Places a control below the plot: x from the window's left, y from the plot's bottom edge.
  void At(QWidget* widget, int x, int y, int width, int height);
  // Places a control inside a group box, in the group's own coordinates.
  void Put(QWidget* widget, int x, int y, int width, int height);
  // A value label is laid out for the widest text it shows, not for its first one.
  void WidestText(QLabel* label, const QString& text) { widest_[label] = text; }
  // The window's content, for placing controls.
  QWidget* Content() const { return content_; }

  // Controls both viewers have, at the same places relative to each other.
  void KuvoType(int x, int y);
  QGroupBox* ErrorList(int x, int y);
  void ZoomAndAmplitude(int x, int y);
  void PortAndStart(int x, int y, int width, int startHeight);

  QLabel* Label(std::string_view name, QWidget* parent = nullptr);
  ColourPanel* Panel(std::string_view name, std::function<void()> onClick,
                     QWidget* parent = nullptr);
  QRadioButton* Radio(std::string_view name, QWidget* parent);
  QCheckBox* Check(std::string_view name, QWidget* parent = nullptr);
  QGroupBox* Group(std::string_view name);
  QComboBox* PortCombo(std::string_view name);

  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  // Runs a model handler, then shows the result.
  void Handle(const std::function<void()>& handler);
  // After each rendering of the model's state: for what the program shows besides it.
  virtual void Rendered() {}

 private:
  void StartTimerTimer(const QStringList& args);
  void Render();
  // The plot area of this size, and the controls below it.
  void PlacePlot(Point plot);
  void LayoutControls(int top);
  // The smallest window: every control whole, and a plot that still shows every lane.
  void SetMinimumWindow();
  // 1 where every caption and value fits its place as designed (the design font); else the
  // factor by which the places grow so that none is cut (a larger font).
  double LayoutScale();
  void ApplyInnerPlaces();

 public:
  double Scale() const { return scale_; }
  const std::map<QWidget*, QString>& WidestTexts() const { return widest_; }

 private:
  struct Place {
    QWidget* Widget;
    int X, Y, W, H;
  };
  std::vector<Place> band_;   // the controls below the plot
  std::vector<Place> inner_;  // the controls inside the group boxes
  std::map<QWidget*, QString> widest_;
  double scale_ = 1;

  // The model's timers: each task runs as the window's events do, and the window shows its result.
  class WindowTimers : public platform::Scheduler {
   public:
    explicit WindowTimers(ViewerWindow& window) : window_(window) {}
    void After(int milliseconds, std::function<void()> task) override {
      timers_.After(milliseconds, [this, task = std::move(task)] { window_.Handle(task); });
    }

   private:
    ViewerWindow& window_;
    platform::QtScheduler timers_;
  };

  platform::QtSerialPort port_;
  platform::QtPortScanner scanner_;
  acquisition::DeviceWatch watch_;  // a lost port is awaited, and the run goes on when it is back
  WindowTimers timers_{*this};
  QImageCanvas canvas_;
  std::unique_ptr<ViewerModel> model_;
  std::unique_ptr<BootWindow> boot_;
  QWidget* content_;
  PlotArea* plot_;
  std::unique_ptr<FormBinding> binding_;
  QTimer tick_;
  kuvo::ui::KeepOnScreen* onScreen_;
  int raiseMainRequests_ = 0;
};

}  // namespace kuvo::monitor::ui
