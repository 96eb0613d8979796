// Construction and per-run reset of the stream state.
#include "stream/stream_state.h"

namespace kuvo::stream {

bool ParametersFit(int32_t channelCount, int32_t sampleRate, const StreamCapacity& capacity) {
  return channelCount >= 1 && channelCount <= kMaxChannels && sampleRate >= 1 &&
         static_cast<int64_t>(sampleRate) * channelCount <= capacity.Samples;
}

StreamState::StreamState(const StreamCapacity& capacity)
    : Capacity(capacity), PlotSeconds(capacity.DefaultPlotSeconds) {}

GpsClock StreamState::Clock() const {
  return {GpsTimeOfDay, GpsUtcOffset, GpsYear, GpsMonth, GpsDay, GpsHour, GpsMinute, GpsSecondText};
}

void StreamState::ResetForRun() {
  ShiftRaw = 0;
  ShiftMicros = 0;
  LeadPending = false;
  SpsErrorSeen = SecErrorSeen = GpsErrorSeen = BlockErrorSeen = false;
  GoodBlocks = BadBlocks = BlocksThisSecond = 0;
  BlocksSinceGps = BlocksSinceTime = 0;
  ShiftCount = 0;
  SamplesSinceMark = SpsErrors = SecErrors = 0;
  SampleFill = 0;
  PlotSecond = 0;
  BlockFill = 1;

  // Fresh buffers for every run. The sample buffer never grows or moves while the run lasts;
  // the record buffer is written out before it would grow.
  SampleBuffer.assign(Capacity.Samples, 0);
  SecondMarks.assign(Capacity.Samples, 0);
  RecordBuffer.clear();
  RecordBuffer.reserve(Capacity.RecordBytes);

  HeaderPending = true;
  Redraw = true;
  FirstGpsPending = true;
  PlaceholderWritten = false;
  GpsTimeSeen = false;
  MarkTimeKnown = false;
  PlaceholderToPatch = false;
  ShiftCapturePending = false;
}

void StreamState::ResetForNextFile() {
  FirstGpsPending = true;
  // A file that begins while no GPS time is known carries the placeholder at its head, as the
  // run's first file does once its head is settled.
  PlaceholderWritten = !GpsTimeSeen && !HeaderPending;
  PlaceholderToPatch = false;
  ShiftCapturePending = false;
  ShiftCount = 0;
  BlocksBeforeFirstGps = 0;
  BlocksSinceTime = 0;
  FirstGpsText.clear();
}

}  // namespace kuvo::stream
