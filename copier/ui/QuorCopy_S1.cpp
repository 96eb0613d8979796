// Layout, event forwarding and rendering of the copier's window.
#include "copier/ui/QuorCopy_S1.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace kuvo::copier {
namespace {

// Builds a fixed-size window of three columns over a command area and a status bar, and keeps it
// in step with the model. User actions go one way, from Qt signals and the event filter into model
// calls; the picture comes back the other way, when Render reads the model's whole state and
// writes it to the controls. The two directions share no data except the mouse hint, which the
// window keeps itself. The controls must exist before signals are connected, and the layout is
// scaled once, during the first Render, when the captions are in place.
constexpr int kWidth = 536;
constexpr int kHeight = 422;
// Each column starts 8 pixels after the one before ends: 8 + 168 = 176, then 184. The last ends at
// 360 + 168 = 528, which leaves the same 8 at the right edge of 536.
constexpr int kColumnX[3] = {8, 184, 360};
constexpr int kColumnW = 168;
// The directory views leave room for a command area with a full-width progress strip above the
// status bar, so that progress never covers the status text.
constexpr int kViewHeight = 176;
// 26 + 176 + 4 = 206, and the command area follows at 236. A taller view therefore pushes both
// down and takes its height from the command area.
constexpr int kSelectorY = 26 + kViewHeight + 4;
constexpr int kCommandY = kSelectorY + 30;

// Reads the bytes in the system's local encoding, the reverse of toLocal8Bit in Connect, so a
// typed name survives the round trip. Going through c_str ends the text at the first zero byte.
QString Text(const std::string& text) {
  return QString::fromLocal8Bit(text.c_str());
}

// Normal and Grey both give the button colour of the widget's palette; they differ only in
// SetBackground, which makes the Base of Normal white.
QColor ColourOf(Palette colour, const QWidget* widget) {
  switch (colour) {
    case Palette::Red:
      return QColor(255, 0, 0);
    case Palette::Lime:
      return QColor(0, 255, 0);
    case Palette::Fuchsia:
      return QColor(255, 0, 255);
    case Palette::Yellow:
      return QColor(255, 255, 0);
    case Palette::Normal:
    case Palette::Grey:
      break;
  }
  return widget->palette().color(QPalette::Button);
}

// Sets Window, which labels and panels paint with, and Base, which lists paint with, so one call
// serves both kinds. The Button role stays untouched; ColourOf reads it at the next rendering, and
// a coloured widget can thus find its way back to grey.
void SetBackground(QWidget* widget, Palette colour) {
  QPalette palette = widget->palette();
  QColor c = ColourOf(colour, widget);
  palette.setColor(QPalette::Window, c);
  palette.setColor(QPalette::Base, colour == Palette::Normal ? QColor(Qt::white) : c);
  widget->setAutoFillBackground(true);
  widget->setPalette(palette);
}

void ApplyControl(QWidget* widget, const ControlState& state) {
  widget->setVisible(state.Visible);
  widget->setEnabled(state.Enabled);
}

// Refills the list only when a row differs, because clearing it would lose the selection and the
// scroll position at every rendering. Row i always stands for Entries[i], which DirViewOpen relies
// on when it is given a row number.
void RenderDirView(QListWidget* list, const DirViewState& view) {
  ApplyControl(list, view);
  QStringList rows;
  for (const DirEntry& entry : view.Entries) {
    // Two blanks for each level: an entry of depth 2 is shown behind four.
    rows << QString(entry.Depth * 2, ' ') + Text(entry.Text);
  }
  QStringList current;
  for (int i = 0; i < list->count(); ++i) current << list->item(i)->text();
  if (rows != current) {
    QSignalBlocker block(list);
    list->clear();
    list->addItems(rows);
  }
  // The shown directory is the last row of the path part.
  for (int i = 0; i < static_cast<int>(view.Entries.size()); ++i) {
    // Done for every row even when the list was not refilled, since the current directory can
    // change while the rows stay the same. The old row must then lose its bold font.
    bool isCurrent = view.Entries[i].Path == view.Dir;
    QFont font = list->item(i)->font();
    font.setBold(isCurrent);
    list->item(i)->setFont(font);
  }
}

// The selection is written each time, outside the comparison, because it can change while the
// drives do not. An index of -1 shows no drive at all.
void RenderDriveBox(QComboBox* box, const DriveBoxState& state) {
  ApplyControl(box, state);
  QSignalBlocker block(box);
  QStringList items;
  for (const DriveEntry& entry : state.Entries) items << Text(entry.Text);
  QStringList current;
  for (int i = 0; i < box->count(); ++i) current << box->itemText(i);
  if (items != current) {
    box->clear();
    box->addItems(items);
  }
  box->setCurrentIndex(state.Selected);
}

void RenderPanel(ColourPanel* panel, const ControlState& state) {
  ApplyControl(panel, state);
  panel->setText(Text(state.Caption));
  // A disabled panel loses its colour whatever the state says: Lime with Enabled false is drawn
  // grey.
  SetBackground(panel, state.Enabled ? state.Colour : Palette::Grey);
}

// A click has already toggled the box by the time the model hears of it. Writing Checked back here
// makes the model's decision win, also when it refused the change.
void RenderCheck(QCheckBox* box, const ControlState& state) {
  ApplyControl(box, state);
  QSignalBlocker block(box);
  box->setText(Text(state.Caption));
  box->setChecked(state.Checked);
}

// Only Red is told apart; any other colour in the state gives black text.
void RenderLabel(QLabel* label, const ControlState& state) {
  ApplyControl(label, state);
  label->setText(Text(state.Caption));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText,
                   state.Colour == Palette::Red ? QColor(255, 0, 0) : QColor(Qt::black));
  label->setPalette(palette);
}

// setText moves the cursor to the end, so it is called only when the text differs. Without the
// comparison, typing in the middle of a name would throw the cursor to the end after each letter.
void RenderEdit(QLineEdit* edit, const ControlState& state) {
  ApplyControl(edit, state);
  if (edit->text() != Text(state.Caption)) {
    QSignalBlocker block(edit);
    edit->setText(Text(state.Caption));
  }
}

}  // namespace

QString ProgressLine(const QFontMetrics& metrics, int width, const QString& what,
                     const QString& figures) {
  // The blanks belong to the measured tail, so the gap before the figures is kept however short
  // the rest becomes.
  const QString tail = "   " + figures;
  // The line measured whole can be a pixel or two wider than its parts (kerning, rounding):
  // the room for what is done shrinks until the whole line fits.
  const int least = metrics.horizontalAdvance(QStringLiteral("...")) * 2;
  // With a width of 300 and a tail of 120 the first try gives the description 180 pixels, the next
  // 178, and so on until the whole line fits. Below twice the width of three dots a description
  // would say nothing, and the loop gives up.
  for (int room = width - metrics.horizontalAdvance(tail); room >= least; room -= 2) {
    const QString line = metrics.elidedText(what, Qt::ElideMiddle, room) + tail;
    if (metrics.horizontalAdvance(line) <= width) return line;
  }
  // Reached when the figures leave too little room, even from the start if the tail is wider than
  // the line; then the figures too may be cut at the right.
  return metrics.elidedText(what + tail, Qt::ElideRight, width);
}

TQuorCopyForm_S::TQuorCopyForm_S(QuorCopyModel& model, platform::DeviceNotifier* notifier)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      model_(model),
      notifier_(notifier) {
  // Set before Build, because the child controls inherit this font and several of them copy it to
  // make it bold.
  setFont(QFont("MS Sans Serif", 8));
  setFixedSize(kWidth, kHeight);
  // Connect and the first rendering use the control pointers, which have no value until Build has
  // run.
  Build();
  Connect();
  // Without a notifier, or with a negative descriptor, no socket is made, and device changes must
  // reach the model some other way.
  if (notifier_ && notifier_->Fd() >= 0) {
    // Waits for an exceptional condition on the descriptor, not for readable data. A notifier that
    // signalled by making its descriptor readable would never wake the window here.
    socket_ = std::make_unique<QSocketNotifier>(notifier_->Fd(), QSocketNotifier::Exception);
    connect(socket_.get(), &QSocketNotifier::activated, this, [this]() { DeviceNotice(); });
  }
}

// Places everything at the design size; ScaleLayout enlarges it later. Each control has a Qt
// parent that deletes it, so the plain pointers in the class own nothing. Creation order counts,
// since a later sibling lies above an earlier one.
void TQuorCopyForm_S::Build() {
  auto title = [this](int column, const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    if (column == 0) font.setPointSize(10);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(kColumnX[column], 4, kColumnW, 20);
    return label;
  };
  QuorLabel = title(0, "QuorLabel");
  FirstCopyLabel = title(1, "FirstCopyLabel");
  SecondCopyLabel = title(2, "SecondCopyLabel");

  auto view = [this](int column, const char* name) {
    auto* list = new QListWidget(this);
    list->setObjectName(name);
    list->setGeometry(kColumnX[column], 26, kColumnW, kViewHeight);
    return list;
  };
  SourceDirListBox = view(0, "SourceDirListBox");
  DrainDirListBox = view(1, "DrainDirListBox");
  Drain2DirListBox = view(2, "Drain2DirListBox");
  FileListBox = new QListWidget(this);
  FileListBox->setObjectName("FileListBox");
  // Lies over the top 20 pixels of SourceDirListBox, hence the raise below; hiding it uncovers the
  // list again.
  FileListBox->setGeometry(kColumnX[0], 26, kColumnW, 20);
  FileListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FileListBox->raise();

  auto selector = [this](int column, const char* name) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setGeometry(kColumnX[column], kSelectorY, kColumnW, 24);
    return box;
  };
  SourceDriveBox = selector(0, "SourceDriveBox");
  DrainDriveBox = selector(1, "DrainDriveBox");
  Drain2DriveBox = selector(2, "Drain2DriveBox");
  // Takes the same place as SourceDriveBox and lies above it, so the model's Visible flags decide
  // which of the two is seen.
  DummyDriveBox = selector(0, "DummyDriveBox");

  CommandPanel = new QFrame(this);
  CommandPanel->setObjectName("CommandPanel");
  CommandPanel->setFrameShape(QFrame::Panel);
  CommandPanel->setFrameShadow(QFrame::Raised);
  // The height is 422 - 28 - 236 = 158, so the area ends at 394, 4 pixels above the status bar at
  // 398.
  CommandPanel->setGeometry(4, kCommandY, kWidth - 8, kHeight - 28 - kCommandY);

  auto panel = [this](const char* name, int x, int y, int w, int h) {
    // A child of CommandPanel: the coordinates given to panel, check and edit count from that
    // frame's corner, and hiding or disabling the frame takes all of them along.
    auto* p = new ColourPanel(CommandPanel);
    p->setLineWidth(1);  // as the copier has always drawn them
    p->setObjectName(name);
    p->setGeometry(x, y, w, h);
    p->setAlignment(Qt::AlignCenter);
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Raised);
    QFont font = p->font();
    font.setBold(true);
    p->setFont(font);
    return p;
  };
  CopyAllPanel = panel("CopyAllPanel", 4, 8, 80, 32);
  CopyLastPanel = panel("CopyLastPanel", 88, 8, 80, 32);
  DeletePanel = panel("DeletePanel", 4, 48, 164, 32);
  NewDirPanel = panel("NewDirPanel", 356, 8, 164, 28);
  NewDir2Panel = panel("NewDir2Panel", 356, 44, 164, 28);

  auto check = [this](const char* name, int x, int y) {
    auto* box = new QCheckBox(CommandPanel);
    box->setObjectName(name);
    box->setGeometry(x, y, 170, 20);
    return box;
  };
  DeleteCheckBox = check("DeleteCheckBox", 180, 6);
  DeleteOnlyCheckBox = check("DeleteOnlyCheckBox", 180, 30);
  IniFileCheckBox = check("IniFileCheckBox", 180, 54);
  ConfigDelCheckBox = check("ConfigDelCheckBox", 180, 78);
  SingleCopyCheckBox = check("SingleCopyCheckBox", 180, 102);
  RilkCheckBox = check("RilkCheckBox", 356, 102);

  auto edit = [this](const char* name, const QWidget* over) {
    auto* e = new QLineEdit(CommandPanel);
    e->setObjectName(name);
    // Takes the panel's exact place, so the text box appears where the button was. The panel must
    // be created first.
    e->setGeometry(over->geometry());
    e->setFont(QFont("Courier New", 10));
    // WatchHint installs the same filter on these boxes again. Qt keeps one entry per filter
    // object, so each event still arrives once.
    e->installEventFilter(this);
    return e;
  };
  DirectoryEdit = edit("DirectoryEdit", NewDirPanel);
  Directory2Edit = edit("Directory2Edit", NewDir2Panel);
  // The text boxes were created later and would cover their panels. With the panels raised, a box
  // shows only once the model hides the panel above it.
  NewDirPanel->raise();
  NewDir2Panel->raise();
  // Tab goes through the targets, the operations, their options and the new directories, each
  // text box right after the button it takes the place of.
  QWidget* order[] = {DrainDirListBox,    DrainDriveBox,   Drain2DirListBox,  Drain2DriveBox,
                      CopyAllPanel,       CopyLastPanel,   DeletePanel,       DeleteCheckBox,
                      DeleteOnlyCheckBox, IniFileCheckBox, ConfigDelCheckBox, SingleCopyCheckBox,
                      NewDirPanel,        DirectoryEdit,   NewDir2Panel,      Directory2Edit};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  for (QWidget* passive : std::initializer_list<QWidget*>{SourceDirListBox, SourceDriveBox,
                                                          FileListBox, DummyDriveBox}) {
    passive->setFocusPolicy(Qt::NoFocus);  // the card's column cannot be changed
  }

  StatusBar = new QLabel(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setGeometry(0, kHeight - 24, kWidth, 24);
  StatusBar->setFrameShape(QFrame::Panel);
  StatusBar->setFrameShadow(QFrame::Sunken);
  QFont statusFont("Tahoma", 10);
  statusFont.setBold(true);
  StatusBar->setFont(statusFont);
  // The operation's progress: what is copied, the bytes, the rate and the time left.
  Progress = new QProgressBar(CommandPanel);
  Progress->setObjectName("Progress");
  // In a frame 158 high the bar runs from 132 to 152, clear of the lowest check boxes, which end
  // at 122.
  Progress->setGeometry(4, CommandPanel->height() - 26, CommandPanel->width() - 8, 20);
  Progress->setRange(0, 100);
  // The bar's own text would wrap, and be cut, where it is wider than the bar; the line over it
  // is drawn on one line and shortened to fit.
  Progress->setTextVisible(false);
  // As a child of the bar it disappears with it, so Render sets no visibility of its own for the
  // text.
  ProgressText = new QLabel(Progress);
  ProgressText->setObjectName("ProgressText");
  ProgressText->setGeometry(Progress->rect());
  ProgressText->setContentsMargins(4, 0, 4, 0);
  ProgressText->setAlignment(Qt::AlignCenter);
  ProgressText->setAttribute(Qt::WA_TransparentForMouseEvents);
  ReportLabel = new QLabel(CommandPanel);
  ReportLabel->setObjectName("ReportLabel");
  // Shares the bar's place; Render shows the report only while the bar is hidden.
  ReportLabel->setGeometry(Progress->geometry());
  // Over the whole command area: the copy's buttons are gone, and the reason (paths and the
  // system's message) may take several lines; it can be selected and copied.
  FailureLabel = new QLabel(CommandPanel);
  FailureLabel->setObjectName("FailureLabel");
  FailureLabel->setGeometry(CommandPanel->rect().adjusted(8, 4, -8, -4));
  FailureLabel->setWordWrap(true);
  FailureLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FailureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette failurePalette = FailureLabel->palette();
  failurePalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  FailureLabel->setPalette(failurePalette);
  FailureLabel->hide();

  const WindowState& s = model_.State();
  // The addresses of the hints are stored, not their texts, so a hint the model changes is shown
  // at the next entry of the mouse. State() must therefore refer to one object that stays in place
  // as long as the window lives.
  WatchHint(CopyAllPanel, &s.CopyAllPanel.Hint);
  WatchHint(CopyLastPanel, &s.CopyLastPanel.Hint);
  WatchHint(DeletePanel, &s.DeletePanel.Hint);
  WatchHint(DeleteCheckBox, &s.DeleteCheckBox.Hint);
  WatchHint(DeleteOnlyCheckBox, &s.DeleteOnlyCheckBox.Hint);
  WatchHint(IniFileCheckBox, &s.IniFileCheckBox.Hint);
  WatchHint(SingleCopyCheckBox, &s.SingleCopyCheckBox.Hint);
  WatchHint(NewDirPanel, &s.NewDirPanel.Hint);
  WatchHint(NewDir2Panel, &s.NewDir2Panel.Hint);
  WatchHint(DirectoryEdit, &s.DirectoryEdit.Hint);
  WatchHint(Directory2Edit, &s.Directory2Edit.Hint);
  WatchHint(RilkCheckBox, &s.RilkCheckBox.Hint);
}

void TQuorCopyForm_S::WatchHint(QWidget* widget, const std::string* hint) {
  hints_[widget] = hint;
  widget->installEventFilter(this);
}

// The Qt signals used for check boxes, text boxes and selectors come from the user's actions and
// not from setChecked, setText or setCurrentIndex, so rendering does not call back into the model.
// No handler redraws by itself; main gives the host a callback that calls Render.
void TQuorCopyForm_S::Connect() {
  connect(CopyAllPanel, &ColourPanel::clicked, this, [this]() { model_.CopyAllPanelClick(); });
  connect(CopyLastPanel, &ColourPanel::clicked, this, [this]() { model_.CopyLastPanelClick(); });
  connect(DeletePanel, &ColourPanel::clicked, this, [this]() { model_.DeletePanelClick(); });
  connect(NewDirPanel, &ColourPanel::clicked, this, [this]() { model_.NewDirPanelClick(); });
  connect(NewDir2Panel, &ColourPanel::clicked, this, [this]() { model_.NewDir2PanelClick(); });
  connect(DeleteCheckBox, &QCheckBox::clicked, this,
          [this](bool on) { model_.DeleteCheckBoxClick(on); });
  connect(DeleteOnlyCheckBox, &QCheckBox::clicked, this,
          [this](bool on) { model_.DeleteOnlyCheckBoxClick(on); });
  connect(IniFileCheckBox, &QCheckBox::clicked, this,
          [this](bool on) { model_.IniFileCheckBoxClick(on); });
  connect(ConfigDelCheckBox, &QCheckBox::clicked, this,
          [this](bool on) { model_.ConfigDelCheckBoxClick(on); });
  connect(SingleCopyCheckBox, &QCheckBox::clicked, this,
          [this](bool on) { model_.SingleCopyCheckBoxClick(on); });
  connect(RilkCheckBox, &QCheckBox::clicked, this,
          [this](bool on) { model_.RilkCheckBoxClick(on); });
  connect(DirectoryEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.DirectoryEditChange(text.toLocal8Bit().toStdString());
  });
  connect(Directory2Edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.Directory2EditChange(text.toLocal8Bit().toStdString());
  });
  // Return finishes the name as a double click does.
  connect(DirectoryEdit, &QLineEdit::returnPressed, this,
          [this]() { model_.DirectoryEditDblClick(); });
  connect(Directory2Edit, &QLineEdit::returnPressed, this,
          [this]() { model_.Directory2EditDblClick(); });
  // Qt sends activated also when the entry already shown is picked again, so the model may be told
  // of the drive it already has.
  connect(DrainDriveBox, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { model_.DrainDriveBoxChange(index); });
  connect(Drain2DriveBox, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { model_.Drain2DriveBoxChange(index); });
  connect(DrainDirListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // The row is worked out before the model is called; a rendering during that call may clear the
    // list and delete the item.
    model_.DirViewOpen(ViewId::First, DrainDirListBox->row(item));
  });
  connect(Drain2DirListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    model_.DirViewOpen(ViewId::Second, Drain2DirListBox->row(item));
  });
}

// Connected only when a notifier exists, so the pointer needs no check. One wake-up can bring
// several events, which go to the model in the order they were returned.
void TQuorCopyForm_S::DeviceNotice() {
  for (const platform::DeviceEvent& event : notifier_->Check()) {
    model_.OnDeviceChange(event.Code, event.Roots);
  }
}

// Watches without consuming: the base class returns false, so a double click still reaches the
// text box and an Enter or Leave its control. A control without an entry in hints_, such as
// ConfigDelCheckBox, leaves the status text alone.
bool TQuorCopyForm_S::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == DirectoryEdit) model_.DirectoryEditDblClick();
    if (watched == Directory2Edit) model_.Directory2EditDblClick();
  }
  auto hint = hints_.find(watched);
  if (hint != hints_.end()) {
    if (event->type() == QEvent::Enter) {
      hoverHint_ = *hint->second;
      Render();
    } else if (event->type() == QEvent::Leave) {
      hoverHint_.clear();
      Render();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TQuorCopyForm_S::closeEvent(QCloseEvent* event) {
  // A copy or a format in progress is never cut off by closing the window.
  if (model_.CanClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TQuorCopyForm_S::ScaleLayout() {
  // The texts that come and go are measured at their widest; the card's label, the status and
  // the progress line are shortened where they must be.
  const std::map<QWidget*, QString> widest = {{FirstCopyLabel, "First Copy (USB1)"},
                                              {SecondCopyLabel, "Second Copy (USB2)"}};
  std::vector<ui::DesignedPlace> places;
  for (QWidget* w : std::initializer_list<QWidget*>{
           FirstCopyLabel, SecondCopyLabel, CopyAllPanel, CopyLastPanel, DeletePanel, NewDirPanel,
           NewDir2Panel, DeleteCheckBox, DeleteOnlyCheckBox, IniFileCheckBox, ConfigDelCheckBox,
           SingleCopyCheckBox, RilkCheckBox}) {
    places.push_back({w, w->width(), w->height()});
  }
  // Any result other than 0 marks the layout as measured. A second pass would start from places
  // already enlarged and multiply them again.
  scale_ = ui::LayoutScale(places, widest);
  if (scale_ == 1) return;
  // The places this window gave (a list's or a selector's own parts follow their control).
  for (QWidget* w : findChildren<QWidget*>()) {
    // findChildren goes down through all levels, so the inner parts of lists and selectors turn up
    // too and are skipped. ProgressText sits one level deeper than the other placed controls,
    // which is why Progress is accepted as a parent.
    if (w->parentWidget() != this && w->parentWidget() != CommandPanel &&
        w->parentWidget() != Progress) {
      continue;
    }
    const QRect g = w->geometry();
    w->setGeometry(Scaled(g.x(), scale_), Scaled(g.y(), scale_), Scaled(g.width(), scale_),
                   Scaled(g.height(), scale_));
  }
  // The constructor fixed the window at the design size, which would cut off the enlarged layout.
  setFixedSize(Scaled(kWidth, scale_), Scaled(kHeight, scale_));
}

void TQuorCopyForm_S::Render() {
  // Showing, hiding or focusing a control can send events that ask for another rendering. Such a
  // nested request is dropped, not queued, and the flag is cleared only at the end, so no return
  // may be added in between.
  if (rendering_) return;
  rendering_ = true;
  const WindowState& s = model_.State();
  setWindowTitle(Text(s.Caption));
  RenderLabel(QuorLabel, s.QuorLabel);
  RenderLabel(FirstCopyLabel, s.FirstCopyLabel);
  RenderLabel(SecondCopyLabel, s.SecondCopyLabel);
  RenderDirView(SourceDirListBox, s.SourceDirListBox);
  RenderDirView(DrainDirListBox, s.DrainDirListBox);
  RenderDirView(Drain2DirListBox, s.Drain2DirListBox);
  // The card's list is drawn grey like a disabled control; RenderDirView itself sets no colours.
  SetBackground(SourceDirListBox, Palette::Grey);
  RenderDriveBox(SourceDriveBox, s.SourceDriveBox);
  RenderDriveBox(DrainDriveBox, s.DrainDriveBox);
  RenderDriveBox(Drain2DriveBox, s.Drain2DriveBox);
  RenderDriveBox(DummyDriveBox, s.DummyDriveBox);
  ApplyControl(FileListBox, s.FileListBox);
  QStringList logs;
  for (const std::string& name : s.FileListItems) logs << Text(name);
  if (FileListBox->count() != logs.size() ||
      (logs.size() > 0 && FileListBox->item(0)->text() != logs.front())) {
    FileListBox->clear();
    FileListBox->addItems(logs);
  }
  ApplyControl(CommandPanel, s.CommandPanel);
  RenderPanel(CopyAllPanel, s.CopyAllPanel);
  RenderPanel(CopyLastPanel, s.CopyLastPanel);
  RenderPanel(DeletePanel, s.DeletePanel);
  RenderPanel(NewDirPanel, s.NewDirPanel);
  RenderPanel(NewDir2Panel, s.NewDir2Panel);
  RenderCheck(DeleteCheckBox, s.DeleteCheckBox);
  RenderCheck(DeleteOnlyCheckBox, s.DeleteOnlyCheckBox);
  RenderCheck(IniFileCheckBox, s.IniFileCheckBox);
  RenderCheck(ConfigDelCheckBox, s.ConfigDelCheckBox);
  RenderCheck(SingleCopyCheckBox, s.SingleCopyCheckBox);
  RenderCheck(RilkCheckBox, s.RilkCheckBox);
  RenderEdit(DirectoryEdit, s.DirectoryEdit);
  RenderEdit(Directory2Edit, s.Directory2Edit);
  // A text box under its panel is out of Tab's way until the panel gives it its place.
  DirectoryEdit->setFocusPolicy(s.NewDirPanel.Visible ? Qt::NoFocus : Qt::StrongFocus);
  Directory2Edit->setFocusPolicy(s.NewDir2Panel.Visible ? Qt::NoFocus : Qt::StrongFocus);
  // Comes after the captions, whose widths decide the scale, and before the progress line, which
  // needs the final width.
  if (scale_ == 0) ScaleLayout();
  // Any other value of Focus leaves the keyboard where it is.
  if (s.Focus == "DirectoryEdit") DirectoryEdit->setFocus();
  if (s.Focus == "Directory2Edit") Directory2Edit->setFocus();

  // The hint only covers the status text: the model's text is back as soon as the mouse leaves.
  // The background keeps the status colour meanwhile.
  StatusBar->setText(Text(hoverHint_.empty() ? s.StatusText : hoverHint_));
  SetBackground(StatusBar, s.StatusColour);
  Progress->setVisible(s.Progress.Visible);
  Progress->setValue(s.Progress.Percent);
  // Only %1 is replaced and the last sign stays, so a detail of "5 MB" at 40 gives "5 MB   40%".
  const QString figures =
      Text(s.Progress.Detail) + QStringLiteral("   %1%").arg(s.Progress.Percent);
  // Uses the width inside the margins: at the design size the bar is 520 wide and 4 + 4 go,
  // leaving 512.
  ProgressText->setText(ProgressLine(ProgressText->fontMetrics(),
                                     ProgressText->contentsRect().width(), Text(s.Progress.Text),
                                     figures));
  Progress->setToolTip(Text(s.Progress.Text));
  ReportLabel->setVisible(!s.Progress.Visible && !s.ReportNote.empty());
  ReportLabel->setText(Text(s.ReportNote));
  QPalette reportPalette = ReportLabel->palette();
  reportPalette.setColor(QPalette::WindowText,
                         s.ReportFlagged ? QColor(255, 0, 0) : QColor(Qt::black));
  ReportLabel->setPalette(reportPalette);
  FailureLabel->setVisible(!s.FailureNote.empty());
  // The failure texts begin with blanks meant for the status bar; trimming lets the first line
  // start level with the wrapped ones.
  FailureLabel->setText(Text(s.FailureNote).trimmed());
  if (!s.FailureNote.empty()) FailureLabel->raise();
  rendering_ = false;
}

}  // namespace kuvo::copier
