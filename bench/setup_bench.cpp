// How long the set-up editor takes for what a user waits on: a load of the template onto the
// whole form (every handler and estimate it runs), one setting change, and both save steps.
// Run: build/release/bench/bench_setup
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "setup/QuorSetUpProc3.h"

namespace {

using kuvo::setup::ControlId;
using kuvo::setup::SetUpForm;

// A scratch working directory holding the shipped template, removed at exit.
struct ScratchDir {
  ScratchDir() {
    std::random_device random;
    path =
        std::filesystem::temp_directory_path() / ("kuvo-setup-bench-" + std::to_string(random()));
    std::filesystem::create_directories(path);
    std::filesystem::copy_file(std::filesystem::path(KUVO_DIST_DIR) / "config.300",
                               path / "config.300");
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& WorkDir() {
  static const ScratchDir dir;
  return dir.path;
}

void LoadTemplate(benchmark::State& state) {
  for (auto _ : state) {
    SetUpForm form(WorkDir());
    form.NewSetUpPanelClick();
    benchmark::DoNotOptimize(form.Get(ControlId::BattLifeLabel).Text);
  }
}
BENCHMARK(LoadTemplate);

void ChangeSetting(benchmark::State& state) {
  SetUpForm form(WorkDir());
  form.NewSetUpPanelClick();
  bool high = false;
  for (auto _ : state) {
    form.Click((high = !high) ? ControlId::sps800RadioButton : ControlId::sps100RadioButton);
    benchmark::DoNotOptimize(form.Get(ControlId::RecordCapacityLabel).Text);
  }
}
BENCHMARK(ChangeSetting);

void SaveBothSteps(benchmark::State& state) {
  for (auto _ : state) {
    SetUpForm form(WorkDir());
    form.NewSetUpPanelClick();
    form.ChangeText(ControlId::ProjectLabeledEdit, "Bench");
    form.Exit(ControlId::ProjectLabeledEdit);
    form.SavePanelClick();
    form.SavePanelClick();
  }
}
BENCHMARK(SaveBothSteps);

}  // namespace

BENCHMARK_MAIN();
