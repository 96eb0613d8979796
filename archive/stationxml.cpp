// Writing FDSN StationXML.
#include "archive/stationxml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/converter.h"
#include "common/xml_text.h"

namespace kuvo::archive {
namespace {

// Ten significant digits are just enough for kHighestLatitude: 89.99999999 keeps all its nines,
// where nine digits would round it to 90.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Builds the document as one growing string, with a stack of the open element names. Each Open
// needs its own Close, and Close must not be called with nothing open. Names and attribute strings
// go in as they are; only Leaf's value is escaped here, so attribute values have to come through
// Attribute.
class Xml {
 public:
  void Open(std::string_view name, std::string_view attributes = {}) {
    Indent();
    text_ +=
        "<" + std::string(name) + (attributes.empty() ? "" : " ") + std::string(attributes) + ">\n";
    open_.emplace_back(name);
  }
  void Close() {
    const std::string name = open_.back();
    // Popped before indenting, so that the closing tag stands at the depth of its opening one.
    open_.pop_back();
    Indent();
    text_ += "</" + name + ">\n";
  }
  void Leaf(std::string_view name, std::string_view value, std::string_view attributes = {}) {
    Indent();
    text_ += "<" + std::string(name) + (attributes.empty() ? "" : " ") + std::string(attributes) +
             ">" + XmlEscaped(value) + "</" + std::string(name) + ">\n";
  }
  // An empty description leaves its element out rather than writing an empty one.
  void Units(std::string_view element, std::string_view name, std::string_view description) {
    Open(element);
    Leaf("Name", name);
    if (!description.empty()) Leaf("Description", description);
    Close();
  }
  // A reference to the buffer itself: StationXml writes the XML declaration through it before any
  // element is open.
  std::string& Text() { return text_; }

 private:
  void Indent() { text_.append(open_.size() * 2, ' '); }
  std::string text_;
  std::vector<std::string> open_;
};

// Returns one pair without surrounding spaces; callers that join several put the spaces between
// them.
std::string Attribute(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + XmlEscaped(value) + "\"";
}

void Gain(Xml& x, std::string_view element, double value, double hz) {
  x.Open(element);
  x.Leaf("Value", Number(value));
  x.Leaf("Frequency", Number(hz));
  x.Close();
}

void PoleZero(Xml& x, std::string_view element, int number, response::Complex value) {
  x.Open(element, Attribute("number", std::to_string(number)));
  x.Leaf("Real", Number(value.real()));
  x.Leaf("Imaginary", Number(value.imag()));
  x.Close();
}

// Writes the overall sensitivity first, then the stages it is made of. The overall value must stay
// the product of the stage gains, all given at the same `hz`: a sensor gain of 200 and a recorder
// gain of 1000 would make 200000. With no known sensor the recorder is the only stage and the
// input is volts.
void DataResponse(Xml& x, const ChannelEpoch& c, const response::SensorResponse& sensor) {
  const double logger = CountsPerVolt(c.Gain);
  const bool withSensor = sensor.Known();
  // Every gain at one frequency where the sensor is flat and below the channel's Nyquist
  // frequency; the recorder's stage is flat at all of them.
  const double hz = sensor.PassbandHz(c.SampleRate);
  const response::SensorResponse::Normalization n = sensor.NormalizedAt(hz);
  // A factor of 1 leaves the overall sensitivity equal to the recorder's gain when no sensor is
  // known.
  const double sensitivity = withSensor ? n.Sensitivity : 1;
  x.Open("Response");
  x.Open("InstrumentSensitivity");
  x.Leaf("Value", Number(logger * sensitivity));
  x.Leaf("Frequency", Number(hz));
  x.Units("InputUnits", withSensor ? sensor.Units() : "V",
          withSensor ? "ground motion, as the sensor was given" : "Volts");
  x.Units("OutputUnits", "COUNTS", "Digital counts");
  x.Close();
  // The sensor takes number 1 when there is one and moves the recorder to 2; otherwise the
  // recorder is stage 1.
  int stage = 1;
  if (withSensor) {
    // The sensor's poles and zeros (none for a flat one), normalised to 1 at hz, where its
    // sensitivity is the stage's gain.
    x.Open("Stage", Attribute("number", std::to_string(stage++)));
    x.Open("PolesZeros");
    x.Leaf("Description", "sensor: " + sensor.Description());
    x.Units("InputUnits", sensor.Units(), "");
    x.Units("OutputUnits", "V", "Volts");
    x.Leaf("PzTransferFunctionType", "LAPLACE (RADIANS/SECOND)");
    // A0 and `hz` belong together: the factor brings the poles and zeros to 1 at that frequency
    // only, so neither may change without the other.
    x.Leaf("NormalizationFactor", Number(n.A0));
    x.Leaf("NormalizationFrequency", Number(hz));
    // Zeros and poles are numbered separately, each list from 0.
    int number = 0;
    for (const response::Complex& z : sensor.Zeros()) PoleZero(x, "Zero", number++, z);
    number = 0;
    for (const response::Complex& p : sensor.Poles()) PoleZero(x, "Pole", number++, p);
    x.Close();
    Gain(x, "StageGain", sensitivity, hz);
    x.Close();
  }
  // The recorder: pre-amplifier and 24-bit converter as one stage.
  x.Open("Stage", Attribute("number", std::to_string(stage)));
  x.Open("Coefficients");
  x.Leaf("Description", "pre-amplifier gain " + std::to_string(c.Gain) + ", converter " +
                            Number(1 / kCountsPerVolt) + " V per count at gain 1");
  x.Units("InputUnits", "V", "Volts");
  x.Units("OutputUnits", "COUNTS", "Digital counts");
  x.Leaf("CfTransferFunctionType", "DIGITAL");
  x.Close();
  // A factor of 1 means the stage puts out samples at the rate it takes them in, with no delay to
  // correct.
  x.Open("Decimation");
  x.Leaf("InputSampleRate", Number(c.SampleRate));
  x.Leaf("Factor", "1");
  x.Leaf("Offset", "0");
  x.Leaf("Delay", "0");
  x.Leaf("Correction", "0");
  x.Close();
  Gain(x, "StageGain", logger, hz);
  x.Close();
  x.Close();
}

// The state-of-health channels in their own units: the time shift one count a microsecond, the
// satellites one count each.
void HealthResponse(Xml& x, const ChannelEpoch& c) {
  const bool shift = c.What == ChannelEpoch::Kind::kShift;
  const bool temperature = c.What == ChannelEpoch::Kind::kTemperature;
  x.Open("Response");
  x.Open("InstrumentSensitivity");
  // Counts per input unit, which must match the output units below: a shift of 0.5 s is 500000
  // counts, and 21.5 degrees are 215. What is neither shift nor temperature is taken as
  // satellites.
  x.Leaf("Value", shift ? "1000000" : temperature ? "10" : "1");
  x.Leaf("Frequency", "0");
  if (shift) {
    x.Units("InputUnits", "s", "Seconds: the recorder's time shift against GPS");
    x.Units("OutputUnits", "COUNTS", "Digital counts: microseconds");
  } else if (temperature) {
    x.Units("InputUnits", "degC", "Degrees Celsius: the recorder's temperature");
    x.Units("OutputUnits", "COUNTS", "Digital counts: tenths of a degree");
  } else {
    x.Units("InputUnits", "satellites", "satellites usable in the GPS time message");
    x.Units("OutputUnits", "COUNTS", "Digital counts: satellites");
  }
  x.Close();
  x.Close();
}

// An epoch's dates: an open one has none at its end.
std::string Dates(Micros start, Micros end, bool open) {
  // `end` is ignored for an open epoch. The separating space belongs to the end date, so an open
  // epoch leaves none trailing.
  return Attribute("startDate", IsoText(start)) +
         (open ? std::string() : " " + Attribute("endDate", IsoText(end)));
}

// Used for the station and for each of its channels, so their coordinates agree. The elements are
// written even when nothing is known: a missing position becomes a default Position, a missing
// elevation 0.
void PositionLeaves(Xml& x, const StationEntry& s) {
  const Position where = s.Where.value_or(Position{});
  // Only the upper end is cut: 90 becomes 89.99999999, while southern latitudes pass unchanged.
  x.Leaf("Latitude", Number(std::min(where.Latitude, kHighestLatitude)));
  x.Leaf("Longitude", Number(where.Longitude));
  x.Leaf("Elevation", Number(s.Elevation.value_or(0)));
}

// The schema fixes the order of a channel's child elements, so the steps here can't be rearranged
// freely. The kind of channel decides the description, whether an orientation is written and which
// response follows.
void Channel(Xml& x, const StationEntry& s, const ChannelEpoch& c,
             const response::SensorResponse& sensor) {
  x.Open("Channel", Attribute("code", c.Code.Channel) + " " + Dates(c.Start, c.End, c.Open) + " " +
                        Attribute("locationCode", c.Code.Location));
  switch (c.What) {
    case ChannelEpoch::Kind::kData:
      x.Leaf("Description", std::string("recorder channel, component ") + c.Component);
      break;
    case ChannelEpoch::Kind::kShift:
      x.Leaf("Description",
             "state of health: the recorder's measured time shift against GPS, "
             "microseconds, one value a second");
      break;
    case ChannelEpoch::Kind::kSatellites:
      x.Leaf("Description",
             "state of health: satellites usable in the GPS time message, one "
             "value a second");
      break;
    case ChannelEpoch::Kind::kTemperature:
      x.Leaf("Description",
             "state of health: the recorder's temperature, tenths of a degree Celsius, from the "
             "GPS blocks that carry it (at most one value a second)");
      break;
  }
  PositionLeaves(x, s);
  x.Leaf("Depth", "0");
  if (c.What == ChannelEpoch::Kind::kData) {
    // Z, N and E as named; 1, 2 and 3 of unknown orientation.
    if (c.Component == 'Z' || c.Component == 'N' || c.Component == 'E') {
      // Azimuth is in degrees clockwise from north and dip in degrees down from the horizontal, so
      // an upward Z has dip -90, N has 0 and 0, and E has azimuth 90.
      x.Leaf("Azimuth", c.Component == 'E' ? "90" : "0");
      x.Leaf("Dip", c.Component == 'Z' ? "-90" : "0");
    }
  }
  x.Leaf("SampleRate", Number(c.SampleRate));
  x.Open("DataLogger");
  x.Leaf("Description", c.Recorder);
  x.Close();
  if (c.What == ChannelEpoch::Kind::kData) {
    DataResponse(x, c, sensor);
  } else {
    HealthResponse(x, c);
  }
  x.Close();
}

}  // namespace

double CountsPerVolt(int32_t gain) {
  // Linear in the gain: a gain of 4 gives four times the counts for the same voltage.
  return gain * kCountsPerVolt;
}

std::string StationXml(const std::vector<StationEntry>& stations,
                       const response::SensorResponse& sensor, Micros created,
                       std::string_view module) {
  Xml x;
  x.Text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x.Open("FDSNStationXML",
         "xmlns=\"http://www.fdsn.org/xml/station/1\" " + Attribute("schemaVersion", "1.2"));
  x.Leaf("Source", std::string(module));
  x.Leaf("Module", std::string(module));
  x.Leaf("Created", IsoText(created, 0));
  // Networks are kept in the order they first appear, each once, so the stations of one network
  // need not stand together in the input.
  std::vector<std::string> networks;
  for (const StationEntry& s : stations) {
    if (std::find(networks.begin(), networks.end(), s.Network) == networks.end()) {
      networks.push_back(s.Network);
    }
  }
  for (const std::string& network : networks) {
    x.Open("Network", Attribute("code", network));
    for (const StationEntry& s : stations) {
      // Passing by stations without channels also guards the front() calls below, which need at
      // least one. The network element is written even if all its stations are passed by.
      if (s.Network != network || s.Channels.empty()) continue;
      Micros start = s.Channels.front().Start, end = s.Channels.front().End;
      bool open = false;
      // The station's epoch spans its channels: from the earliest start to the latest end, and
      // open as soon as one channel is, in which case Dates drops the end.
      for (const ChannelEpoch& c : s.Channels) {
        start = std::min(start, c.Start);
        end = std::max(end, c.End);
        open = open || c.Open;
      }
      x.Open("Station", Attribute("code", s.Station) + " " + Dates(start, end, open));
      if (!s.Description.empty()) x.Leaf("Description", s.Description);
      if (!s.WhereFrom.empty()) {
        x.Open("Comment");
        x.Leaf("Value", s.WhereFrom);
        x.Close();
      }
      PositionLeaves(x, s);
      x.Open("Site");
      x.Leaf("Name", s.SiteName);
      x.Close();
      for (const ChannelEpoch& c : s.Channels) Channel(x, s, c, sensor);
      x.Close();
    }
    x.Close();
  }
  x.Close();
  // Text() gives a reference to a local's member; returning by value copies it out before `x` is
  // gone.
  return x.Text();
}

}  // namespace kuvo::archive
