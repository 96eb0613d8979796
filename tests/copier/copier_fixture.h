// A copier on temporary directories: a home (the PC), a card labelled KUVO017 with two days, a
// log and its Config.txt, and two USB sticks; the drives are listed by a fake.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "copier/copier_model.h"
#include "copier/manifest.h"
#include "tests/copier/fakes.h"

namespace kuvo::copier::testing {

class CopierTest : public ::testing::Test {
 protected:
  CopierTest() {
    fs::create_directories(home());
    WriteFile(card("131028/data1.bin"), "day one");
    WriteFile(card("131029/data2.bin"), "day two");
    WriteFile(card("131029/sub/deep.bin"), std::string(300000, 'x'));
    WriteFile(card("K017_log.txt"), "log");
    WriteFile(card("Config.txt"), "old config");
    WriteFile(home() + "/Config.txt", "new config");
    fs::create_directories(usb1());
    fs::create_directories(usb2());
    drives.pcRoot = temp.Path();
    host.home = home();
  }

  std::string home() const { return temp / "home"; }
  std::string card(const std::string& rel = "") const {
    return rel.empty() ? temp / "card" : temp / ("card/" + rel);
  }
  std::string usb1() const { return temp / "usb1"; }
  std::string usb2() const { return temp / "usb2"; }

  // Plugs in the card and as many USB sticks as asked.
  void Plug(int sticks, const std::string& label = "KUVO017") {
    drives.drives = std::vector<DriveInfo>{Removable(card(), label)};
    if (sticks >= 1) drives.drives->push_back(Removable(usb1(), "STICK1"));
    if (sticks >= 2) drives.drives->push_back(Removable(usb2(), "STICK2"));
  }

  QuorCopyModel& Start() {
    model = std::make_unique<QuorCopyModel>(
        CopierDeps{drives, files, format, sound, host, "/opt/kuvo/quor_format", summarizer});
    model->FormCreate();
    return *model;
  }

  // The names an offload writes beside its copy: manifest, report and picture.
  std::string Offload() const { return OffloadBaseName("KUVO017", host.now); }
  std::string Manifest() const { return Offload() + ".xxh128"; }
  std::vector<std::string> OffloadFiles() const {
    return {Manifest(), Offload() + "_report.png", Offload() + "_report.txt"};
  }
  // The tree of a copy with the offload's files.
  std::vector<std::string> WithOffload(std::vector<std::string> names) const {
    for (const std::string& name : OffloadFiles()) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }

  const WindowState& W() const { return model->State(); }
  const CopierState& S() const { return model->Copier(); }
  bool Ended() const { return host.endStatus != -100; }

  TempDir temp;
  FakeDrives drives;
  FlakyFiles files;
  FakeFormat format;
  CountingSound sound;
  FakeHost host;
  RecordingSummarizer* summarizer = nullptr;
  std::unique_ptr<QuorCopyModel> model;
};

}  // namespace kuvo::copier::testing
