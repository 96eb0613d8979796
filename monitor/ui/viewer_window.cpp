// The live viewers' common window.
#include "monitor/ui/viewer_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "common/ui/screen_place.h"
#include "monitor/viewer_texts.h"
#include "platform/clock/local_clock.h"

namespace kuvo::monitor::ui {

// Connects a viewer model to its Qt window. Clicks, port data and timer ticks go through Handle,
// which runs a method of the model and then Render, which brings the widgets, the boot window and
// any waiting message up to date. Setup must follow construction, because it calls the virtual
// BuildControls; it then measures the controls, fixes the scale and minimum size, and leaves the
// start to the event loop. Controls are recorded at their unscaled places, in band_ below the plot
// and in inner_ inside group boxes, so they can be placed again for another plot height or scale.
constexpr int kPlotLeft = 8;
constexpr int kPlotTop = 8;
constexpr int kBandGap = 6;          // between the plot and the controls below it
constexpr int kBandMargin = 4;       // right of the rightmost control in the smallest window
constexpr int kMinPlotHeight = 120;  // thirty one-channel rows of the plotter, four pixels each

ViewerWindow::ViewerWindow(const ModelFactory& makeModel, std::unique_ptr<BootWindow> boot)
    : model_(makeModel(ViewerServices{port_, scanner_, timers_, platform::NowLocal,
                                      std::filesystem::current_path(), &watch_})),
      boot_(std::move(boot)) {
  model_->SetCanvas(canvas_);
  onScreen_ = new kuvo::ui::KeepOnScreen(this);
  content_ = new QWidget(this);
  setCentralWidget(content_);
  canvas_.EnsureSize(QGuiApplication::primaryScreen()->size());
  plot_ = new PlotArea(content_, canvas_);
  plot_->setObjectName(QString::fromUtf8(texts::kImagePanel.data(), texts::kImagePanel.size()));
  // Set only now that plot_ exists; a Repaint before this finds OnRepaint empty and does nothing.
  // update() merely schedules a paint, so several repaints in one handler end in one.
  canvas_.OnRepaint = [this] { plot_->update(); };
  binding_ =
      std::make_unique<FormBinding>(model_->Form(), statusBar(), std::string(texts::kStatusBar));
  setWindowTitle(Text(model_->Caption()));

  // Handle runs its argument before it returns, so capturing the bytes by reference is enough.
  port_.OnData = [this](std::span<const uint8_t> bytes) {
    Handle([&] { model_->PortData(bytes); });
  };
  port_.OnFailure = [this](const std::string& reason) {
    Handle([&] { model_->PortFailed(reason); });
  };

  // Beside the status text, never in its place: the last recording's name.
  auto* note = binding_->Bind(texts::kRecordingLabel, new QLabel(statusBar()));
  statusBar()->addPermanentWidget(note);
  // Once a second what was recorded goes to the disk, whatever the plot window.
  connect(&tick_, &QTimer::timeout, this, [this] { Handle([this] { model_->Tick(); }); });
  tick_.start(1000);
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::Setup(const QStringList& args) {
  // Set before the controls are built: they inherit this font, and PortAndStart derives the larger
  // START font from it.
  QFont small = font();
  small.setPointSize(8);
  content_->setFont(small);
  BuildControls();
  // The captions are the model's: measured once they are shown.
  Render();
  scale_ = LayoutScale();
  // At scale 1 the inner controls already stand where Put placed them. The band needs no step
  // here, since LayoutControls applies scale_ whenever the plot is placed.
  if (scale_ != 1) {
    ApplyInnerPlaces();
    model_->ScaleLayout(scale_);
  }
  SetMinimumWindow();
  Render();
  // Runs from the event loop, after Setup has returned to its caller.
  QTimer::singleShot(10, this, [this, args] { StartTimerTimer(args); });
}

void ViewerWindow::StartTimerTimer(const QStringList& args) {
  std::vector<std::string> arguments;
  for (const QString& a : args) arguments.push_back(a.toStdString());
  const int screenHeight = screen() ? screen()->size().height() : 1080;
  const WindowLayout layout = model_->StartTimerTimer(arguments, screenHeight);
  // Within the screen's free area, whatever its size in the window system's units (a Qt scale
  // factor makes a 1600 x 1200 screen 1067 x 800): where the start's place fits, it is kept.
  onScreen_->Place({layout.Left, layout.Top, layout.Width, layout.Height});
  // Called directly because no resizeEvent comes if the window already had this size.
  PlacePlot(model_->FormResize(width(), height()));  // the plot as the start sized it
  boot_->Place(layout.BootLeft, layout.BootTop, 560, layout.BootHeight, layout.BootMemoHeight);
  // Shown once the window has its place: a port argument that cannot be opened shows its
  // message over the sized window.
  Render();
}

void ViewerWindow::Handle(const std::function<void()>& handler) {
  handler();
  Render();
}

void ViewerWindow::Render() {
  binding_->Render();
  Rendered();
  boot_->Render(model_->Boot());
  // A count is compared rather than a flag, so each change raises the window once. It comes after
  // the boot window's Render, which may raise that window; the main window then ends up in front.
  if (model_->Boot().RaiseMainRequests != raiseMainRequests_) {
    raiseMainRequests_ = model_->Boot().RaiseMainRequests;
    raise();
    activateWindow();
  }
  // The message box runs its own event loop, in which port data and ticks still reach Handle and
  // Render. It comes last so that everything else is up to date before it blocks.
  if (auto message = model_->TakeMessage()) {
    QMessageBox::warning(this, windowTitle().simplified(), Text(*message));
  }
}

void ViewerWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlacePlot(model_->FormResize(width(), height()));
  Render();
}

void ViewerWindow::PlacePlot(Point plot) {
  plot_->setGeometry(kPlotLeft, kPlotTop, plot.X, plot.Y);
  LayoutControls(kPlotTop + plot.Y);
}

void ViewerWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  QMainWindow::mouseDoubleClickEvent(event);
  Handle([this] { model_->FormDblClick(); });
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
  // Closing during a run ends it as STOP would: the recording is completed, not cut off; a
  // port that is awaited is given up.
  if (model_->Form().Get(texts::kStartPanel).Caption == texts::kStop) {
    Handle([this] { model_->StartPanelClick(); });
  }
  // The boot window is a top-level window without a parent, so it does not close with this one;
  // left open, it would keep the application running.
  boot_->close();
  event->accept();
}

// Records a place in unscaled units, with y counted from below the plot. The widget gets its
// geometry only when LayoutControls runs.
void ViewerWindow::At(QWidget* widget, int x, int y, int width, int height) {
  band_.push_back({widget, x, y, width, height});
}

// Records a place relative to the parent group box and applies it at once at scale 1.
void ViewerWindow::Put(QWidget* widget, int x, int y, int width, int height) {
  inner_.push_back({widget, x, y, width, height});
  widget->setGeometry(x, y, width, height);
}

// Works from the recorded places, not the present geometry, so applying it again does not scale
// twice.
void ViewerWindow::ApplyInnerPlaces() {
  for (const Place& p : inner_) {
    p.Widget->setGeometry(Scaled(p.X, scale_), Scaled(p.Y, scale_), Scaled(p.W, scale_),
                          Scaled(p.H, scale_));
  }
}

// top is the plot's lower edge. With a plot 400 high it is 408, and at scale 1 a control with y =
// 0 stands at 414.
void ViewerWindow::LayoutControls(int top) {
  for (const Place& p : band_) {
    p.Widget->setGeometry(Scaled(p.X, scale_), top + Scaled(kBandGap + p.Y, scale_),
                          Scaled(p.W, scale_), Scaled(p.H, scale_));
  }
}

// One factor is found for both lists together, so the group boxes and the controls in them grow
// alike.
double ViewerWindow::LayoutScale() {
  std::vector<kuvo::ui::DesignedPlace> places;
  for (const std::vector<Place>* list : {&band_, &inner_}) {
    for (const Place& p : *list) places.push_back({p.Widget, p.W, p.H});
  }
  return kuvo::ui::LayoutScale(places, widest_);
}

// Needs the final scale_ and a filled band_. The height adds the larger of the model's own margin
// and the band's real need, so the plot keeps at least kMinPlotHeight. With bottom = 82, scale 1
// and a status bar 20 high, the band needs 8 + 88 + 20 = 116.
void ViewerWindow::SetMinimumWindow() {
  int right = 0, bottom = 0;
  for (const Place& p : band_) {
    right = std::max(right, p.X + p.W);
    bottom = std::max(bottom, p.Y + p.H);
  }
  const int bandHeight =
      kPlotTop + Scaled(kBandGap + bottom, scale_) + statusBar()->sizeHint().height();
  setMinimumSize(
      Scaled(right + kBandMargin, scale_),
      kMinPlotHeight + std::max(model_->Plot().WindowGeometry().HeightMargin, bandHeight));
}

void ViewerWindow::KuvoType(int x, int y) {
  QGroupBox* type = Group(texts::kTypeGroupBox);
  At(type, x, y, 100, 56);
  Put(Radio("Ch1RadioButton", type), 8, 16, 88, 18);
  Put(Radio("Ch3RadioButton", type), 8, 34, 88, 18);
}

QGroupBox* ViewerWindow::ErrorList(int x, int y) {
  QGroupBox* errors = Group("ErrorGroupBox");
  At(errors, x, y, 120, 82);
  const std::pair<const char*, std::string_view> rows[] = {
      {"BlockErrorNameLabel", texts::kBlockErrorLabel},
      {"SecErrorNameLabel", texts::kSecErrorLabel},
      {"SpsErrorNameLabel", texts::kSpsErrorLabel}};
  // The rows start at 18, 38 and 58; the last ends at 76, inside the box's height of 82.
  for (int i = 0; i < 3; ++i) {
    Put(Label(rows[i].first, errors), 8, 18 + 20 * i, 40, 18);
    QLabel* value = Label(rows[i].second, errors);
    Put(value, 50, 18 + 20 * i, 62, 18);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Allows for a count of seven digits instead of the text shown when the layout is measured.
    WidestText(value, "9999999");
  }
  return errors;
}

// Each half is 108 wide, two panels of 52 with a gap of 4, and the second half starts at 116. The
// whole block takes 224 by 44.
void ViewerWindow::ZoomAndAmplitude(int x, int y) {
  At(Label("ZoomLabel"), x, y, 108, 16);
  At(Panel(texts::kZoomInPanel, [this] { model_->ZoomInPanelClick(); }), x, y + 16, 52, 28);
  At(Panel(texts::kZoomOutPanel, [this] { model_->ZoomOutPanelClick(); }), x + 56, y + 16, 52, 28);
  At(Label("AmplitudeLabel"), x + 116, y, 108, 16);
  At(Panel(texts::kIncAmpPanel, [this] { model_->IncAmpPanelClick(); }), x + 116, y + 16, 52, 28);
  At(Panel(texts::kDecAmpPanel, [this] { model_->DecAmpPanelClick(); }), x + 172, y + 16, 52, 28);
  for (auto name : {"ZoomLabel", "AmplitudeLabel"})
    static_cast<QLabel*>(Control(name))->setAlignment(Qt::AlignCenter);
}

void ViewerWindow::PortAndStart(int x, int y, int width, int startHeight) {
  At(PortCombo(texts::kPortComboBox), x, y, width, 26);
  ColourPanel* start = Panel(texts::kStartPanel, [this] { model_->StartPanelClick(); });
  // A click on the greyed panel reaches the model as well, which decides what it means; the other
  // panels ignore such clicks.
  connect(start, &ColourPanel::clickedWhileDisabled, this,
          [this] { Handle([this] { model_->StartPanelClick(); }); });
  QFont big = content_->font();
  big.setPointSize(16);
  big.setBold(true);
  start->setFont(big);
  At(start, x, y + 30, width, startHeight);
}

QLabel* ViewerWindow::Label(std::string_view name, QWidget* parent) {
  return binding_->Bind(name, new QLabel(parent ? parent : content_));
}

ColourPanel* ViewerWindow::Panel(std::string_view name, std::function<void()> onClick,
                                 QWidget* parent) {
  auto* panel = binding_->Bind(name, new ColourPanel(parent ? parent : content_));
  connect(panel, &ColourPanel::clicked, this, [this, onClick] {
    // START sizes the drawing surface to the screen, so that a larger window never needs more.
    if (screen()) canvas_.EnsureSize(screen()->size());
    Handle(onClick);
  });
  return panel;
}

QRadioButton* ViewerWindow::Radio(std::string_view name, QWidget* parent) {
  auto* radio = binding_->Bind(name, new QRadioButton(parent));
  radio->setAutoExclusive(false);  // the model decides which button of a group is checked
  // The handler outlives this call, so it keeps its own copy of the name instead of the view.
  const std::string key(name);
  // clicked comes from the user's action and not from setChecked, so showing the model's state
  // does not call the model again.
  connect(radio, &QRadioButton::clicked, this,
          [this, key] { Handle([&] { model_->RadioButtonClick(key); }); });
  return radio;
}

QCheckBox* ViewerWindow::Check(std::string_view name, QWidget* parent) {
  auto* box = binding_->Bind(name, new QCheckBox(parent ? parent : content_));
  const std::string key(name);
  connect(box, &QCheckBox::clicked, this,
          [this, key](bool checked) { Handle([&] { model_->CheckBoxClick(key, checked); }); });
  return box;
}

QGroupBox* ViewerWindow::Group(std::string_view name) {
  return binding_->Bind(name, new QGroupBox(content_));
}

QComboBox* ViewerWindow::PortCombo(std::string_view name) {
  auto* combo = binding_->Bind(name, new QComboBox(content_));
  // Editable, so a port that is not in the list can be typed.
  combo->setEditable(true);
  // Unlike clicked, this signal also comes when code changes the text, so the model can be called
  // for a change the user did not make.
  connect(combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    Handle([&] { model_->PortComboBoxChange(text.toStdString()); });
  });
  return combo;
}

}  // namespace kuvo::monitor::ui
