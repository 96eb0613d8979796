// The Quor_SetUp window: shows the set-up form model's controls and forwards every event to it.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>

#include "setup/QuorSetUpProc3.h"

class QLabel;
class QTimer;

namespace kuvo::setup::ui {

class TQuorSetUpForm3 : public QMainWindow {
  Q_OBJECT
 public:
  TQuorSetUpForm3(std::filesystem::path workDir, std::filesystem::path templateDir,
                  QWidget* parent = nullptr);

  SetUpForm& Model() { return model_; }
  // The widget of a control; its object name is the control's name.
  QWidget* Widget(ControlId id) const { return widgets_[static_cast<int>(id)]; }
  QTimer* WarnTimer() const { return warnTimer_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  // How a message of the model is shown: a modal box (an error box when the program then ends,
  // a warning otherwise) unless replaced.
  std::function<void(const QString&)> ShowMessage;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  QWidget* Make(ControlId id);
  void Connect(ControlId id);
  // After each event: show the model's state, its message, and end the program when asked.
  void AfterEvent();
  void Render();

  SetUpForm model_;
  std::array<QWidget*, kControlCount> widgets_{};
  std::array<QLabel*, kControlCount> captions_{};  // labels beside spins and edits
  QLabel* statusLabel_ = nullptr;
  QTimer* warnTimer_ = nullptr;
  bool rendering_ = false;
  bool messageOpen_ = false;  // a modal message box is waiting for the user
};

}  // namespace kuvo::setup::ui
