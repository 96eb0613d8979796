// The Quor_SetUp window: builds the widgets of the form's controls, forwards each user event to
// the model's handler and then shows the model's state again.
#include "setup/ui/QuorSetUp3.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "setup/texts.h"
#include "setup/ui/spin_box.h"

namespace kuvo::setup::ui {

using enum ControlId;

namespace {

// Shows the model's controls as Qt widgets and keeps no settings of its own. Make creates one
// widget per control, Build arranges them and Connect ties their signals to the model. Each user
// event goes to the model first and then to AfterEvent, which has Render copy the model's state
// into the widgets, shows a pending message and closes the window if the model asks for it. Two
// flags guard this loop: rendering_ marks changes made by Render itself, and messageOpen_ marks
// the time a message box is waiting.
constexpr int kWarnTimerMs = 2000;

QString Text(const std::string& text) {
  return QString::fromUtf8(text);
}

const char* ColourName(Colour colour) {
  switch (colour) {
    case Colour::Yellow:
      return "#ffff00";
    case Colour::Fuchsia:
      return "#ff00ff";
    case Colour::Aqua:
      return "#00ffff";
    case Colour::Red:
      return "#ff4040";
    case Colour::Lime:
      return "#00ff00";
    case Colour::Plain:
      break;
  }
  // Plain has no colour of its own; Background turns the null into an empty style sheet, which
  // gives the widget its normal look back.
  return nullptr;
}

QString Background(Colour colour) {
  const char* name = ColourName(colour);
  return name ? QString("background-color: %1; color: black;").arg(name) : QString();
}

}  // namespace

TQuorSetUpForm3::TQuorSetUpForm3(std::filesystem::path workDir, std::filesystem::path templateDir,
                                 QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      model_(std::move(workDir), std::move(templateDir)) {
  ShowMessage = [this](const QString& text) {
    // A message that comes with a quit request reports a failed load and is shown as an error;
    // otherwise the program goes on and a warning is enough.
    if (model_.QuitRequested()) {
      QMessageBox::critical(this, QStringLiteral("Quor_SetUp"), text);
    } else {
      QMessageBox::warning(this, QStringLiteral("Quor_SetUp"), text);
    }
  };
  // Only prepared here; Render starts and stops it as the model demands.
  warnTimer_ = new QTimer(this);
  warnTimer_->setInterval(kWarnTimerMs);
  connect(warnTimer_, &QTimer::timeout, this, [this] {
    if (messageOpen_) return;  // the box waits for the user; so do the warnings
    model_.WarnTimerTimer();
    AfterEvent();
  });
  Build();
  // Follows Build because Connect needs finished widgets, and so that setting ranges and texts
  // while building reaches no handler.
  for (int i = 0; i < kControlCount; ++i) Connect(static_cast<ControlId>(i));
  Render();
}

QWidget* TQuorSetUpForm3::Make(ControlId id) {
  const Control& c = model_.Get(id);
  // The parent's widget must exist already, so a control has to come after its parent in the order
  // of ControlId.
  QWidget* parent = c.Parent == kNoParent ? nullptr : Widget(c.Parent);
  QWidget* w = nullptr;
  switch (c.Kind) {
    case ControlKind::Panel: {
      auto* button = new QPushButton(Text(c.Caption), parent);
      button->setMinimumHeight(36);
      QFont font = button->font();
      font.setBold(true);
      button->setFont(font);
      w = button;
      break;
    }
    case ControlKind::Label:
      // Created empty: Render fills in the control's Text, while a Caption, where one is needed,
      // gets its own label in Build.
      w = new QLabel(parent);
      break;
    case ControlKind::List:
      w = new QListWidget(parent);
      break;
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      if (c.MaxLength > 0) edit->setMaxLength(c.MaxLength);
      // Lets eventFilter see double clicks, for which QLineEdit has no signal.
      edit->installEventFilter(this);
      w = edit;
      break;
    }
    case ControlKind::Box:
      w = new QGroupBox(Text(c.Caption), parent);
      break;
    case ControlKind::Radio: {
      auto* radio = new QRadioButton(Text(c.Caption), parent);
      radio->setAutoExclusive(false);  // the model decides which one is checked
      w = radio;
      break;
    }
    case ControlKind::Check:
      w = new QCheckBox(Text(c.Caption), parent);
      break;
    case ControlKind::Spin: {
      auto* spin = new SpinBox(parent);
      spin->setRange(c.Min, c.Max);
      spin->setSingleStep(c.Step);
      spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
      spin->Editor()->setReadOnly(c.ArrowsOnly);
      // A range that reaches below zero gets one more character for the minus sign: a MaxLength of
      // 2 allows three characters, as in "-20".
      if (c.MaxLength > 0) spin->Editor()->setMaxLength(c.MaxLength + (c.Min < 0 ? 1 : 0));
      w = spin;
      break;
    }
  }
  w->setObjectName(Text(c.Name));
  // Qt shows this tip in the status bar while the mouse is over the widget, and the status label
  // returns afterwards.
  if (!c.Hint.empty()) w->setStatusTip(Text(c.Hint));
  if ((c.Kind == ControlKind::Spin || c.Kind == ControlKind::Edit) && !c.Caption.empty()) {
    // Spin boxes and edits have no caption of their own, so it becomes a separate label. For other
    // controls the entry in captions_ stays null, which Render tests for.
    captions_[static_cast<int>(id)] = new QLabel(Text(c.Caption), parent);
  }
  // Keep the window's shape while the controls of the other stage are hidden.
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
  widgets_[static_cast<int>(id)] = w;
  return w;
}

void TQuorSetUpForm3::Build() {
  setWindowTitle(Text(texts::kFormCaption));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  for (int i = 0; i < kControlCount; ++i) Make(static_cast<ControlId>(i));
  auto W = [this](ControlId id) { return Widget(id); };
  auto C = [this](ControlId id) { return captions_[static_cast<int>(id)]; };

  // Each box lays out its own controls.
  auto column = [&](ControlId box, std::initializer_list<ControlId> ids) {
    auto* layout = new QVBoxLayout(W(box));
    for (ControlId id : ids) layout->addWidget(W(id));
    // Takes up the spare height, so that the controls stay together at the top of their box.
    layout->addStretch();
  };
  column(SrateBox, {sps50RadioButton, sps100RadioButton, sps200RadioButton, sps400RadioButton,
                    sps800RadioButton});
  column(PreAmpBox, {PreAmp1RadioButton, PreAmp2RadioButton, PreAmp4RadioButton, PreAmp8RadioButton,
                     PreAmp16RadioButton, PreAmp32RadioButton, PreAmp64RadioButton});
  column(FilterBox, {LinPhaseRadioButton, MinPhaseRadioButton, HighPassCheckBox});
  column(ChannelBox,
         {Channel1RadioButton, Channel1_2RadioButton, Channel1_2_3RadioButton, OneChannelCheckBox});
  column(ModeBox, {LowPowerRadioButton, HighResRadioButton, ChopperCheckBox});

  auto* cycle = new QGridLayout(W(GPSCycleBox));
  cycle->addWidget(C(GPSCycleSpinEdit), 0, 0);
  cycle->addWidget(W(GPSCycleSpinEdit), 0, 1);
  cycle->addWidget(C(GPSOffSpinEdit), 1, 0);
  cycle->addWidget(W(GPSOffSpinEdit), 1, 1);
  cycle->addWidget(W(GPSOffCheckBox), 2, 0, 1, 2);
  auto* gps = new QGridLayout(W(GPSBox));
  gps->addWidget(W(GPSCycledRadioButton), 0, 0);
  gps->addWidget(W(GPScontiRadioButton), 0, 1);
  gps->addWidget(W(GPSCycleBox), 1, 0, 1, 3);
  gps->addWidget(W(StartPosCheckBox), 2, 0, 1, 3);
  gps->addWidget(C(LatSpinEdit), 3, 0);
  gps->addWidget(W(LatSpinEdit), 3, 1);
  gps->addWidget(W(NordLabel), 3, 2);
  gps->addWidget(C(LonSpinEdit), 4, 0);
  gps->addWidget(W(LonSpinEdit), 4, 1);
  gps->addWidget(W(EastLabel), 4, 2);
  gps->setRowStretch(5, 1);

  auto* power = new QGridLayout(W(PowerBox));
  // Counts the grid rows so that a control can be added without renumbering: the batteries take
  // rows 0 to 4, the two spin boxes 5 and 6, the additional load 7, the results 8 and 9 and the
  // note 10, which leaves row 11 to stretch.
  int row = 0;
  for (ControlId id : {IntBattRadioButton, Ext6VBattRadioButton, Ext9VBattRadioButton,
                       Ext12VBattRadioButton, Ext12VGelBattRadioButton}) {
    power->addWidget(W(id), row++, 0, 1, 2);
  }
  for (ControlId id : {TemperatureSpinEdit, BattSizeSpinEdit}) {
    power->addWidget(C(id), row, 0);
    power->addWidget(W(id), row++, 1);
  }
  power->addWidget(W(AddLoadLabel), row, 0);
  power->addWidget(W(AddLoadEdit), row++, 1);
  for (ControlId id : {CellCapacityLabel, BattLifeLabel}) {
    power->addWidget(new QLabel(Text(model_.Get(id).Caption), W(PowerBox)), row, 0);
    power->addWidget(W(id), row++, 1);
  }
  power->addWidget(W(BattWarnLabel), row++, 0, 1, 2);
  power->setRowStretch(row, 1);

  auto* card = new QGridLayout(W(CardBox));
  card->addWidget(C(CardSizeSpinEdit), 0, 0);
  card->addWidget(W(CardSizeSpinEdit), 0, 1);
  card->addWidget(new QLabel(Text(model_.Get(RecordCapacityLabel).Caption), W(CardBox)), 1, 0);
  card->addWidget(W(RecordCapacityLabel), 1, 1);
  card->setRowStretch(2, 1);

  for (ControlId id : {CellCapacityLabel, BattLifeLabel, RecordCapacityLabel}) {
    auto* label = static_cast<QLabel*>(W(id));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // The results are still empty when the window size is fixed below, so their room has to be
    // reserved here.
    label->setMinimumWidth(60);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }

  auto* top = new QHBoxLayout;
  top->addWidget(W(NewSetUpPanel));
  top->addWidget(W(SelectBelowLabel));
  W(SetUpFileBox)->setFixedHeight(90);
  top->addWidget(W(SetUpFileBox), 1);
  top->addWidget(C(ProjectLabeledEdit));
  top->addWidget(W(ProjectLabeledEdit), 1);
  top->addWidget(W(SavePanel));
  top->addWidget(W(ExitPanel));
  // The caption was made without the policy that Make gives the edit; with it, a hidden caption
  // keeps its place too and the top row does not shift.
  C(ProjectLabeledEdit)->setSizePolicy(W(ProjectLabeledEdit)->sizePolicy());

  auto* grid = new QGridLayout;
  grid->addWidget(W(SrateBox), 0, 0);
  grid->addWidget(W(PreAmpBox), 1, 0, 2, 1);
  grid->addWidget(W(ChannelBox), 0, 1);
  grid->addWidget(W(ModeBox), 1, 1);
  grid->addWidget(W(FilterBox), 2, 1);
  grid->addWidget(W(GPSBox), 0, 2, 3, 1);
  grid->addWidget(W(PowerBox), 0, 3, 2, 1);
  grid->addWidget(W(CardBox), 2, 3);

  auto* outer = new QVBoxLayout(central);
  outer->addLayout(top);
  outer->addLayout(grid, 1);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("StatusBar"));
  QFont bold = statusLabel_->font();
  bold.setBold(true);
  statusLabel_->setFont(bold);
  statusBar()->setFont(bold);
  statusBar()->addWidget(statusLabel_, 1);
  statusBar()->setSizeGripEnabled(false);
  adjustSize();
  // Must stay last in Build: the size hint is right only once all layouts and the status bar are
  // filled.
  setFixedSize(sizeHint());
}

void TQuorSetUpForm3::Connect(ControlId id) {
  QWidget* w = Widget(id);
  switch (model_.Get(id).Kind) {
    case ControlKind::Panel:
      // Like the clicked and textEdited signals below, this one comes from the user's actions and
      // not from setText or setChecked, so Render can update these widgets without calling the
      // model again.
      connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, id] {
        model_.Click(id);
        AfterEvent();
      });
      break;
    case ControlKind::Radio:
      connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this, [this, id] {
        model_.Click(id);
        AfterEvent();
      });
      break;
    case ControlKind::Check:
      connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this, [this, id](bool checked) {
        model_.SetCheckBox(id, checked);
        AfterEvent();
      });
      break;
    case ControlKind::Edit: {
      auto* edit = static_cast<QLineEdit*>(w);
      connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        model_.ChangeText(id, text.toStdString());
        AfterEvent();
      });
      connect(edit, &QLineEdit::editingFinished, this, [this, id] {
        // The rendering_ test is needed because hiding or disabling the focused field in Render
        // makes it lose the focus, which also emits this signal.
        if (rendering_ || messageOpen_) return;  // focus taken by a message box is no exit
        model_.Exit(id);
        AfterEvent();
      });
      break;
    }
    case ControlKind::Spin: {
      auto* spin = static_cast<SpinBox*>(w);
      // Listens to the inner editor because the model wants the text as it is typed, including an
      // empty one, which valueChanged does not report.
      connect(spin->Editor(), &QLineEdit::textEdited, this, [this, id](const QString& text) {
        model_.ChangeText(id, text.toStdString());
        AfterEvent();
      });
      connect(spin, &QSpinBox::valueChanged, this, [this, id](int value) {
        // Arrow clicks; typed text has already reached the model through the editor.
        if (rendering_ || ReadDecimal(model_.Get(id).Text) == value) return;
        // If the model holds "12" and an arrow moves the box to 13, the numbers differ and "13" is
        // passed on; after typing "13" they are equal and the handler returns above.
        model_.ChangeText(id, std::to_string(value));
        AfterEvent();
      });
      connect(spin, &QSpinBox::editingFinished, this, [this, id] {
        if (rendering_ || messageOpen_) return;  // focus taken by a message box is no exit
        model_.Exit(id);
        AfterEvent();
      });
      break;
    }
    case ControlKind::List:
      connect(static_cast<QListWidget*>(w), &QListWidget::itemDoubleClicked, this,
              [this](QListWidgetItem* item) {
                // The text is copied before the model runs, since the Render that follows may
                // clear the list and delete the item.
                model_.SetUpFileBoxDblClick(item->text().toStdString());
                AfterEvent();
              });
      break;
    // Labels and boxes take no input.
    default:
      break;
  }
}

bool TQuorSetUpForm3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == Widget(ProjectLabeledEdit)) {
    model_.DoubleClick(ProjectLabeledEdit);
    AfterEvent();
    // The event ends here, so the edit does not also select the word under the mouse; double
    // clicks in other edits go on to the base class.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TQuorSetUpForm3::AfterEvent() {
  // Comes before the message, so that the window behind the box already shows the new state.
  Render();
  if (!model_.Message().empty() && !messageOpen_) {
    const QString text = Text(model_.Message());
    // Cleared before the box opens, so that an event handled meanwhile does not find the same
    // message again.
    model_.ClearMessage();
    // The box runs its own event loop: the warning timer must neither rotate the status bar
    // behind it nor end the program before the user has read it.
    messageOpen_ = true;
    warnTimer_->stop();
    ShowMessage(text);
    // Has to be reset before Render, which restarts the warning timer only while no message is
    // open.
    messageOpen_ = false;
    Render();
  }
  // Closing is put off until control is back in the event loop, since this code usually runs
  // inside a signal of one of the window's own widgets.
  if (model_.QuitRequested() && !messageOpen_) QTimer::singleShot(0, this, &QWidget::close);
}

void TQuorSetUpForm3::Render() {
  // A signal raised by the changes below could lead back here; the outer call finishes the work.
  if (rendering_) return;
  rendering_ = true;
  for (int i = 0; i < kControlCount; ++i) {
    const auto id = static_cast<ControlId>(i);
    const Control& c = model_.Get(id);
    QWidget* w = Widget(id);
    w->setVisible(c.Visible);
    w->setEnabled(c.Enabled);
    if (QLabel* caption = captions_[i]) {
      caption->setVisible(c.Visible);
      caption->setEnabled(c.Enabled);
    }
    switch (c.Kind) {
      case ControlKind::Panel: {
        auto* button = static_cast<QPushButton*>(w);
        button->setText(Text(c.Caption));
        button->setStyleSheet(Background(c.Colour));
        break;
      }
      case ControlKind::Label:
        static_cast<QLabel*>(w)->setText(Text(c.Text));
        break;
      case ControlKind::Radio:
        static_cast<QRadioButton*>(w)->setChecked(c.Checked);
        break;
      case ControlKind::Check:
        static_cast<QCheckBox*>(w)->setChecked(c.Checked);
        break;
      case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(w);
        // Setting an equal text would still move the cursor to the end, which would disturb typing
        // in the middle of a name.
        if (edit->text() != Text(c.Text)) edit->setText(Text(c.Text));
        break;
      }
      case ControlKind::Spin: {
        auto* spin = static_cast<SpinBox*>(w);
        if (spin->Editor()->text() != Text(c.Text)) {
          // Keeps the box from reporting the model's own value as a change. Text and number are
          // passed separately because the text may be empty or half typed.
          const QSignalBlocker block(spin);
          spin->Show(Text(c.Text), model_.SpinValue(id));
        }
        break;
      }
      case ControlKind::List: {
        auto* list = static_cast<QListWidget*>(w);
        QStringList names;
        for (const std::string& name : model_.SetUpFiles()) names << QString::fromStdString(name);
        QStringList shown;
        for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
        // Refilling the list after every event would lose its selection and scroll position, so it
        // is rebuilt only when the names differ.
        if (shown != names) {
          list->clear();
          list->addItems(names);
        }
        break;
      }
      case ControlKind::Box:
        break;
    }
  }
  setWindowTitle(Text(model_.Caption()));
  statusLabel_->setText(Text(model_.StatusText()));
  statusBar()->setStyleSheet(Background(model_.StatusColour()));
  // A running timer is left alone: start() would begin the two seconds anew, and frequent events
  // could then hold back the next warning indefinitely.
  if (model_.WarnTimerEnabled() && !messageOpen_ && !warnTimer_->isActive()) warnTimer_->start();
  if (!model_.WarnTimerEnabled() && warnTimer_->isActive()) warnTimer_->stop();
  const ControlId focus = model_.TakeFocusRequest();
  rendering_ = false;
  // Moves the focus only after rendering_ is cleared, so that the field losing it still reports
  // its exit to the model and the Render this causes is not turned away. Here kNoParent means that
  // no focus change was requested.
  if (focus != kNoParent) Widget(focus)->setFocus();
}

}  // namespace kuvo::setup::ui
