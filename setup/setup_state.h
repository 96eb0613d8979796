// The set-up being edited: the recorder settings, the estimate inputs and the warning flags.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::setup {

struct SetUpState {
  // Recorder settings. The texts are written back to the file; the numbers feed the estimates.
  std::string ProjectName;
  std::string ExperimentName;
  std::string GainText = "8";
  std::string RateText = "100";
  int32_t Rate = 100;
  std::string ChannelText = "3";
  int32_t Channels = 3;
  bool HighPass = false;
  bool MinPhase = false;
  bool GpsConti = true;
  std::string GpsIntervalText = "30";
  int32_t GpsInterval = 30;
  std::string GpsOnText = "5";
  int32_t GpsOnMinutes = 5;
  bool GpsLockOff = true;
  bool Chopper = true;
  bool HighRes = false;
  std::string StartPos = ">SIP+52+013+0000";
  bool ApplyStartPos = true;

  // Estimate inputs.
  int32_t BatteryKind = 1;
  double BatteryAh = 17.0;
  double WhPerAh = 2.475;
  bool Alkaline = true;
  bool Gel = false;
  int32_t Temperature = 20;
  bool AddLoadOn = false;
  double AddLoadW = 0.0;
  int32_t CardSizeGB = 16;
  bool OneChannelRecorder = false;

  // Warnings that take turns on the status bar.
  bool NameUnconfirmed = true;
  bool DriftHalfSample = false;
  bool DriftOneSample = false;
  bool GelTooCold = false;
  int WarnPhase = 0;
  std::string RecommendedText;
};

}  // namespace kuvo::setup
