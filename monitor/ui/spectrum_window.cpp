// The spectrum window's painting and its updates.
#include "monitor/ui/spectrum_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "monitor/monitor_texts.h"

namespace kuvo::monitor::ui {

namespace {

// Feeds snapshots of a sample buffer to a worker and paints the curves that come back. While the
// window is shown, a timer calls Update, which submits a snapshot if the buffer has changed; the
// result is queued to the window's own thread, where Show passes it to the plot and rewrites the
// status text. The plot keeps a picture laid out for its curves and size, so painting only replays
// lines and texts. The buffer is held by reference and must outlive the window.
QColor ToQColor(Rgb c) {
  return QColor(c.R, c.G, c.B);
}

}  // namespace

SpectrumPlot::SpectrumPlot(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background before a paint, so paintEvent has to fill the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(420, 260);
}

void SpectrumPlot::SetCurves(const SpectrumCurves& curves) {
  curves_ = curves;
  Layout();
  update();
}

void SpectrumPlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// The layout measures texts with the same font metrics that paintEvent uses, so the widths it
// reckons with are the widths painted.
void SpectrumPlot::Layout() {
  const QFontMetrics metrics = fontMetrics();
  picture_ = DrawSpectrum(curves_, width(), height(), metrics.height(), [&](const std::string& t) {
    return metrics.horizontalAdvance(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
  });
}

void SpectrumPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  std::vector<QPoint> points;
  for (const PictureLine& line : picture_.Lines) {
    points.clear();
    for (const Point& p : line.Points) points.emplace_back(p.X, p.Y);
    painter.setPen(
        QPen(ToQColor(line.Colour), line.Width, line.Dashed ? Qt::DashLine : Qt::SolidLine));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
  }
  const QFontMetrics metrics = fontMetrics();
  for (const PictureText& t : picture_.Texts) {
    const QString text = QString::fromUtf8(t.Text.data(), static_cast<qsizetype>(t.Text.size()));
    const int w = metrics.horizontalAdvance(text);
    // X is the text's left edge, centre or right edge. With X = 100 and a text 40 wide, drawing
    // starts at 100, 80 or 60.
    const int x = t.Horizontal == PictureText::Align::kLeft     ? t.X
                  : t.Horizontal == PictureText::Align::kCentre ? t.X - w / 2
                                                                : t.X - w;
    painter.setPen(ToQColor(t.Colour));
    // Y is the text's vertical centre, while drawText wants the baseline. With Y = 100, height 16
    // and ascent 12 the baseline is 104, and the text covers 92 to 108.
    painter.drawText(x, t.Y - metrics.height() / 2 + metrics.ascent(), text);
  }
}

SpectrumWindow::SpectrumWindow(const SpectrumBuffer& buffer, quality::SensorChoice sensor,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), buffer_(buffer), sensor_(std::move(sensor)) {
  setWindowTitle(QString::fromUtf8(texts::kSpectrumCaption.data(), texts::kSpectrumCaption.size()));
  plot_ = new SpectrumPlot(this);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(plot_, 1);
  layout->addWidget(status_);
  resize(780, 520);
  onScreen_ = new kuvo::ui::KeepOnScreen(this);
  SpectrumCurves none;
  none.Acceleration = sensor_.Sensor.Known();
  Show(std::move(none));

  worker_ = std::make_unique<SpectrumWorker>(sensor_.Sensor, [this](SpectrumCurves curves) {
    // From the worker's thread to the window's; dropped once the window is gone.
    QMetaObject::invokeMethod(
        this, [this, curves = std::move(curves)]() mutable { Show(std::move(curves)); },
        Qt::QueuedConnection);
  });
  connect(&timer_, &QTimer::timeout, this, [this] { Update(); });
}

SpectrumWindow::~SpectrumWindow() {
  timer_.stop();
  worker_.reset();  // its thread ends before the window it reports to
}

// Updates at once, so that a reopened window does not wait a whole timer period for its first new
// spectrum.
void SpectrumWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Update();
  timer_.start(kUpdateMs);
}

void SpectrumWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();  // a hidden window costs nothing
}

void SpectrumWindow::Update() {
  // The rate is compared too, so a change of rate alone is also submitted. rowsSubmitted_ starts
  // at -1, which no row count equals, so the first call submits even an empty buffer.
  if (buffer_.Added() == rowsSubmitted_ && buffer_.Rate() == rateSubmitted_) return;
  rowsSubmitted_ = buffer_.Added();
  rateSubmitted_ = buffer_.Rate();
  worker_->Submit(buffer_.Snapshot());
}

void SpectrumWindow::Show(SpectrumCurves curves) {
  curves_ = std::move(curves);
  plot_->SetCurves(curves_);
  ShowStatus();
}

void SpectrumWindow::SetDataNote(const std::string& note) {
  // An unchanged note ends here, so repeated calls do not wrap the text and reckon the minimum
  // size again.
  if (note == dataNote_) return;
  dataNote_ = note;
  ShowStatus();
}

void SpectrumWindow::ShowStatus() {
  const std::string text =
      SpectrumStatus(curves_, sensor_.Sensor.Description(), sensor_.Note, dataNote_);
  status_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // A new text may wrap to more or fewer lines, so the room for it is reckoned again.
  KeepStatusWhole();
}

void SpectrumWindow::keyPressEvent(QKeyEvent* event) {
  // Closed (hidden) as any window of the desktop is: Escape, and the desktop's close key.
  if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
    close();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SpectrumWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  KeepStatusWhole();
}

void SpectrumWindow::KeepStatusWhole() {
  // At the smallest width the text takes the most lines: the window never gets lower than
  // the plot and all of them, so the text never lies over the plot's labels.
  const QMargins m = layout()->contentsMargins();
  const int narrowest = plot_->minimumWidth();
  // The label's own minimum follows the present width: in a window 780 wide with margins of 6 it
  // is measured at 768.
  status_->setMinimumHeight(
      status_->heightForWidth(std::max(narrowest, width() - m.left() - m.right())));
  // This minimum uses the narrowest width (420 + 12 = 432 for the window), not the present one. A
  // resize that it causes therefore comes back through resizeEvent to the same minimum and
  // settles.
  setMinimumSize(narrowest + m.left() + m.right(), plot_->minimumHeight() + layout()->spacing() +
                                                       m.top() + m.bottom() +
                                                       status_->heightForWidth(narrowest));
}

void SpectrumWindow::OpenBeside(QWidget* main, QWidget* plot) {
  // Only the first opening chooses a place; later ones leave the window where the user put it.
  if (!placed_) {
    placed_ = true;
    // geometry() leaves out the window manager's frame, which is why the frame is passed to
    // PlaceBeside separately.
    const QRect g = main->geometry();
    const QPoint plotAt = plot->mapToGlobal(QPoint(0, 0));
    const ScreenRect spot =
        PlaceBeside({g.x(), g.y(), g.width(), g.height()}, width(), height(), minimumWidth(),
                    minimumHeight(), {plotAt.x(), plotAt.y(), plot->width(), plot->height()},
                    kuvo::ui::AvailableArea(main), kuvo::ui::Frame(main));
    onScreen_->Place(spot);
  }
  show();
  raise();
  activateWindow();
}

const SpectrumPicture& SpectrumWindow::Picture() const {
  return plot_->Picture();
}
QWidget* SpectrumWindow::Plot() const {
  return plot_;
}

}  // namespace kuvo::monitor::ui
