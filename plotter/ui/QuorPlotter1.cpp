// QuorPlotter's main window.
#include "plotter/ui/QuorPlotter1.h"

#include "monitor/viewer_texts.h"
#include "plotter/plotter_model.h"
#include "plotter/plotter_texts.h"

namespace kuvo::plotter::ui {

using namespace monitor::texts;
using namespace plotter::texts;

TQuorPlotterForm::TQuorPlotterForm(const QStringList& args)
    : ViewerWindow(
          [](monitor::ViewerServices s) { return std::make_unique<PlotterModel>(std::move(s)); },
          std::make_unique<TQuorPlotterBootForm>()) {
  // Called from this constructor's body because a virtual call made while the base is still being
  // constructed would not reach this class's BuildControls.
  Setup(args);
}

void TQuorPlotterForm::BuildControls() {
  KuvoType(8, 0);
  QGroupBox* rate = Group(kSrateGroupBox);
  At(rate, 112, 0, 150, 76);
  int row = 0;
  for (const RadioButton& b : kRadioButtons) {
    if (b.Kind != RadioKind::kRate) continue;
    // Only rate buttons advance row, so skipped kinds leave no hole. Rows 0 to 2 fill the left
    // column and 3 to 5 the right: row 4 lands at x 80, y 35. A seventh would fall on row 3's
    // place.
    Put(Radio(b.Name, rate), row < 3 ? 8 : 80, 16 + 19 * (row % 3), 68, 18);  // two columns
    ++row;
  }

  QGroupBox* save = Group(kSaveGroupBox);
  At(save, 266, 0, 112, 56);
  Put(Check(kSaveStreamCheckBox, save), 8, 16, 100, 18);
  // PlotterModel::ReadRunSwitches copies this one box into both SaveErrList and SaveShift.
  Put(Check(kSaveErrorCheckBox, save), 8, 35, 100, 18);
  At(Check(kLoadExtCheckBox), 272, 60, 106, 18);
  At(Check(kAutoScaleCheckBox), 384, 2, 100, 18);
  At(Check(kFilterCheckBox), 384, 22, 100, 18);

  ZoomAndAmplitude(490, 0);
  QLabel* secs = Label(kSecsLabel);
  // RowChart rewrites this number on zooming; right alignment keeps it next to its unit, which
  // starts 6 units past this label's edge.
  secs->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  At(secs, 490, 48, 52, 18);
  WidestText(secs, "60");
  At(Label(kSecNameLabel), 548, 48, 50, 18);

  ErrorList(722, 0);
  At(Label("SatNameLabel"), 722, 86, 30, 16);
  At(Label(kSatLabel), 756, 86, 30, 16);
  WidestText(static_cast<QLabel*>(Control(kSatLabel)), "12");
  PortAndStart(848, 0, 166, 70);
}

}  // namespace kuvo::plotter::ui
