// StationXML read into responses: every stage kind of the schema evaluated as the field's
// evalresp evaluates it (checked against ObsPy's where it is there), a channel's epoch at a
// time, the real station's response of IU.ANMO.00.LHZ, and documents or stages that cannot be
// used refused with their reason.
#include "response/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/common/field_python.h"

namespace kuvo::response {
namespace {

namespace fs = std::filesystem;

// The name goes in unescaped, so a unit holding & or < would break the document. The caller
// chooses the element because stages and the overall sensitivity both need an input and an output
// pair.
std::string Units(const char* element, const char* name) {
  return std::string("<") + element + "><Name>" + name + "</Name></" + element + ">";
}
// std::to_string writes six decimals: 28.8 becomes 28.800000, but a value below 0.0000005 would
// become 0. Gains here are large enough; very small numbers belong in Numbers or Roots, which
// write 17 digits.
std::string Gain(double value, double hz) {
  return "<StageGain><Value>" + std::to_string(value) + "</Value><Frequency>" + std::to_string(hz) +
         "</Frequency></StageGain>";
}
// The factor is 1, so the rate going in is also the rate coming out. The one correction value
// fills both Delay and Correction, so a stage built here has its delay either fully corrected or,
// by default, none at all.
std::string Decimation(double rate, double correction = 0) {
  return "<Decimation><InputSampleRate>" + std::to_string(rate) +
         "</InputSampleRate><Factor>1</Factor><Offset>0</Offset><Delay>" +
         std::to_string(correction) + "</Delay><Correction>" + std::to_string(correction) +
         "</Correction></Decimation>";
}
// Roots are numbered from 0 in the order given, and an empty list gives no text, which is how a
// stage without zeros or poles is written. 17 significant digits bring each double back exactly,
// which the 1e-9 comparisons rely on.
std::string Roots(const char* element, const std::vector<Complex>& roots) {
  std::string text;
  int n = 0;
  for (const Complex& r : roots) {
    // snprintf cuts a longer text without a word, and the XML would then be broken. With "Zero" or
    // "Pole" and two numbers of at most 24 characters an element takes about 110, so a much longer
    // element name needs a larger buffer.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "<%s number=\"%d\"><Real>%.17g</Real><Imaginary>%.17g</Imaginary></%s>", element,
                  n++, r.real(), r.imag(), element);
    text += buffer;
  }
  return text;
}
// The factor a0 passes through std::to_string and keeps six decimals, while the roots keep 17
// digits. A tiny a0 would therefore be written as 0.
std::string PolesZeros(const char* type, const char* in, const char* out, double a0, double a0Hz,
                       const std::vector<Complex>& zeros, const std::vector<Complex>& poles) {
  return "<PolesZeros>" + Units("InputUnits", in) + Units("OutputUnits", out) +
         "<PzTransferFunctionType>" + type + "</PzTransferFunctionType><NormalizationFactor>" +
         std::to_string(a0) + "</NormalizationFactor><NormalizationFrequency>" +
         std::to_string(a0Hz) + "</NormalizationFrequency>" + Roots("Zero", zeros) +
         Roots("Pole", poles) + "</PolesZeros>";
}
// With an index name each element gets that attribute, counted from 1, unlike the roots, which
// count from 0. Without one the attribute is left out and the counter stands still.
std::string Numbers(const char* element, const std::vector<double>& values,
                    const char* index = "") {
  std::string text;
  int i = 1;
  for (double v : values) {
    char buffer[96];
    // The attribute is a temporary string whose c_str() is used within the same full expression,
    // so it lives until snprintf returns. Moving the pointer into a variable of its own would
    // leave it dangling.
    std::snprintf(
        buffer, sizeof buffer, "<%s%s>%.17g</%s>", element,
        *index ? (std::string(" ") + index + "=\"" + std::to_string(i++) + "\"").c_str() : "", v,
        element);
    text += buffer;
  }
  return text;
}
// The number is written as given and has to match the place of the stage in the chain, since
// refusals and notes name the stage by it.
std::string Stage(int number, const std::string& body) {
  return "<Stage number=\"" + std::to_string(number) + "\">" + body + "</Stage>";
}
// A geophone of 4.5 Hz, damping 0.7, 28.8 V per m/s, normalised at 18 Hz.
std::string Geophone(const char* in = "M/S", double gainHz = 18) {
  // The corner is w0 = 28.27 rad/s, which puts the pole at -19.79 + 20.19i. Its conjugate is added
  // below, so the response belongs to a real system. gainHz moves only the frequency the gain is
  // stated at; the normalisation frequency stays at 18 Hz.
  const double w0 = 2 * M_PI * 4.5, h = 0.7;
  const Complex p(-h * w0, w0 * std::sqrt(1 - h * h));
  return Stage(
      1, PolesZeros("LAPLACE (RADIANS/SECOND)", in, "V", 1.0089, 18, {0, 0}, {p, std::conj(p)}) +
             Gain(28.8, gainHz));
}
// Coefficients without numerator or denominator make this stage a plain gain of 65,536,000 counts
// per volt. Its input rate of 100 Hz puts the Nyquist frequency at 50 Hz.
std::string Logger(int number = 2) {
  return Stage(number,
               "<Coefficients>" + Units("InputUnits", "V") + Units("OutputUnits", "COUNTS") +
                   "<CfTransferFunctionType>DIGITAL</CfTransferFunctionType></Coefficients>" +
                   Decimation(100) + Gain(65'536'000, 18));
}
// The output unit is fixed to COUNTS, so this fits only chains that end in counts. A channel whose
// sensor measures acceleration has to pass its own input unit.
std::string Sensitivity(double value, double hz, const char* in = "M/S") {
  return "<InstrumentSensitivity><Value>" + std::to_string(value) + "</Value><Frequency>" +
         std::to_string(hz) + "</Frequency>" + Units("InputUnits", in) +
         Units("OutputUnits", "COUNTS") + "</InstrumentSensitivity>";
}
// The location code is empty, which is why the ids looked up below have two dots in a row, as in
// "XX.K017..EHZ". Without an end the endDate attribute is left out and the epoch stays open.
std::string Channel(const std::string& code, const std::string& response,
                    const char* start = "2026-01-01T00:00:00", const char* end = nullptr) {
  return "<Channel code=\"" + code + "\" locationCode=\"\" startDate=\"" + start + "\"" +
         (end ? std::string(" endDate=\"") + end + "\"" : std::string()) +
         "><Latitude>0</Latitude><Longitude>0</Longitude><Elevation>0</Elevation><Depth>0</Depth>"
         "<SampleRate>100</SampleRate><Response>" +
         response + "</Response></Channel>";
}
// Network XX and station K017 are fixed here and are part of each id looked up in the tests. An
// empty string still gives a well-formed document, one with a station but no channel.
std::string Document(const std::string& channels) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FDSNStationXML "
         "xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\"><Source>test</Source>"
         "<Created>2026-01-01T00:00:00</Created><Network code=\"XX\"><Station code=\"K017\">"
         "<Latitude>0</Latitude><Longitude>0</Longitude><Elevation>0</Elevation><Site><Name>x</"
         "Name>"
         "</Site>" +
         channels + "</Station></Network></FDSNStationXML>\n";
}

// One channel for every stage kind, each behind a sensor where it is a digital stage.
std::map<std::string, std::string> EveryStageKind() {
  // The same corner and damping as in Geophone, repeated because the Hz version below needs the
  // bare pole to divide by 2 pi.
  const double w0 = 2 * M_PI * 4.5;
  const Complex p(-0.7 * w0, w0 * std::sqrt(1 - 0.49));
  std::map<std::string, std::string> c;
  // The sensitivity is the product of the stage gains: 28.8 * 65,536,000 = 1.887e9, all of them
  // stated at 18 Hz.
  c["PZR"] = Sensitivity(1.887e9, 18) + Geophone() + Logger();
  // The same sensor in Hz, its A0 as written for Hz.
  c["PZH"] = Sensitivity(1.887e9, 18) +
             Stage(1, PolesZeros("LAPLACE (HERTZ)", "M/S", "V", 1.0089 / 1, 18, {0, 0},
                                 {p / (2 * M_PI), std::conj(p) / (2 * M_PI)}) +
                          Gain(28.8, 18)) +
             Logger();
  // Gains given at 1 Hz and 5 Hz, the sensitivity at 10 Hz: evalresp moves them.
  c["PZG"] =
      Sensitivity(1.5e9, 10) + Geophone("M/S", 5) +
      Stage(2, "<Coefficients>" + Units("InputUnits", "V") + Units("OutputUnits", "COUNTS") +
                   "<CfTransferFunctionType>DIGITAL</CfTransferFunctionType></Coefficients>" +
                   Decimation(100) + Gain(65'536'000, 1));
  // No overall sensitivity is given here, so the response has to come from the stages alone. The
  // zero at z = -1 makes the response vanish at 50 Hz, half the rate; a relative tolerance would
  // leave no room there, and the frequencies compared stop at 49 Hz.
  c["DPZ"] = Geophone() + Logger() +
             Stage(3, PolesZeros("DIGITAL (Z-TRANSFORM)", "COUNTS", "COUNTS", 0.9, 0, {-1.0},
                                 {Complex(0.2, 0.1), Complex(0.2, -0.1)}) +
                          Decimation(100) + Gain(1, 0));
  // An asymmetric FIR filter whose sum misses 1 (scaled), with a delay corrected.
  c["FIA"] = Sensitivity(1.887e9, 1) + Geophone() + Logger() +
             Stage(3, "<Coefficients>" + std::string(Units("InputUnits", "COUNTS")) +
                          Units("OutputUnits", "COUNTS") +
                          "<CfTransferFunctionType>DIGITAL</CfTransferFunctionType>" +
                          Numbers("Numerator", {0.1, 0.5, 0.25, 0.1, 0.02}) + "</Coefficients>" +
                          Decimation(100, 0.02) + Gain(1, 0));
  // ODD symmetry stores half the filter and its unpaired centre, which comes last. The four values
  // stand for -0.05, 0.1, 0.3, 0.3, 0.3, 0.1, -0.05, which sum to 1, so no scaling comes into play
  // as it does in FIA.
  c["FSO"] = Geophone() + Logger() +
             Stage(3, "<FIR>" + std::string(Units("InputUnits", "COUNTS")) +
                          Units("OutputUnits", "COUNTS") + "<Symmetry>ODD</Symmetry>" +
                          Numbers("NumeratorCoefficient", {-0.05, 0.1, 0.3, 0.3}, "i") + "</FIR>" +
                          Decimation(100) + Gain(1, 18));
  // EVEN symmetry mirrors all the stored values, the last one too: 0.05, 0.15, 0.3, 0.3, 0.15,
  // 0.05, again with the sum 1.
  c["FSE"] = Geophone() + Logger() +
             Stage(3, "<FIR>" + std::string(Units("InputUnits", "COUNTS")) +
                          Units("OutputUnits", "COUNTS") + "<Symmetry>EVEN</Symmetry>" +
                          Numbers("NumeratorCoefficient", {0.05, 0.15, 0.3}, "i") + "</FIR>" +
                          Decimation(100) + Gain(1, 18));
  // At 0 Hz the filter gives (0.2 + 0.3) / (1 - 0.5) = 1, in line with the gain of 1 stated at 0
  // Hz. The denominator makes it recursive, which the FIR channels are not.
  c["IIR"] = Geophone() + Logger() +
             Stage(3, "<Coefficients>" + std::string(Units("InputUnits", "COUNTS")) +
                          Units("OutputUnits", "COUNTS") +
                          "<CfTransferFunctionType>DIGITAL</CfTransferFunctionType>" +
                          Numbers("Numerator", {0.2, 0.3}) + Numbers("Denominator", {1, -0.5}) +
                          "</Coefficients>" + Decimation(100) + Gain(1, 0));
  std::string list =
      "<ResponseList>" + std::string(Units("InputUnits", "M/S")) + Units("OutputUnits", "COUNTS");
  // The table runs from 0.005 to 60 Hz and so encloses the compared frequencies, 0.01 to 49 Hz.
  // Some of those are table entries, while others, such as 4.5 and 24.9 Hz, lie between two and
  // need interpolation. At 1 Hz the entry is amplitude 1.301 and phase 10.
  for (double hz : {0.005, 0.01, 0.1, 1.0, 5.0, 10.0, 30.0, 60.0}) {
    list += "<ResponseListElement><Frequency>" + std::to_string(hz) + "</Frequency><Amplitude>" +
            std::to_string(1 + std::log10(hz + 1)) + "</Amplitude><Phase>" +
            std::to_string(10 * std::sqrt(hz)) + "</Phase></ResponseListElement>";
  }
  c["LST"] = Sensitivity(3e8, 1) + Stage(1, list + "</ResponseList>" + Gain(2e8, 1));
  // The coefficients 0 and 2e-6 describe a straight line through the origin, so its slope is the
  // same at any operating point. The stage has no StageGain; the polynomial alone carries the
  // scale.
  c["POL"] =
      Stage(1, "<Polynomial>" + std::string(Units("InputUnits", "M/S**2")) +
                   Units("OutputUnits", "COUNTS") +
                   "<ApproximationType>MACLAURIN</ApproximationType>"
                   "<FrequencyLowerBound>0</FrequencyLowerBound><FrequencyUpperBound>50"
                   "</FrequencyUpperBound><ApproximationLowerBound>-10</ApproximationLowerBound>"
                   "<ApproximationUpperBound>10</ApproximationUpperBound><MaximumError>0"
                   "</MaximumError>" +
                   Numbers("Coefficient", {0, 2e-6}, "number") + "</Polynomial>");
  // The input is acceleration, so displacement and velocity are reached by conversion. The single
  // pole at -1000 rad/s is about 159 Hz, well above the compared frequencies, which leaves the
  // sensor nearly flat there.
  c["ACC"] =
      Sensitivity(4e5, 1, "M/S**2") +
      Stage(1,
            PolesZeros("LAPLACE (RADIANS/SECOND)", "M/S**2", "V", 1, 1, {}, {Complex(-1000, 0)}) +
                Gain(1, 1)) +
      Stage(2, "<Coefficients>" + std::string(Units("InputUnits", "V")) +
                   Units("OutputUnits", "COUNTS") +
                   "<CfTransferFunctionType>DIGITAL</CfTransferFunctionType></Coefficients>" +
                   Decimation(100) + Gain(4e5, 1));
  // With neither zeros nor poles the stage is its gain alone, which leaves the unit's scale as the
  // thing tested: 2.5 counts per nm/s are 2.5e9 counts per m/s.
  c["NMS"] = Stage(
      1, PolesZeros("LAPLACE (RADIANS/SECOND)", "NM/S", "COUNTS", 1, 1, {}, {}) + Gain(2.5, 1));
  return c;
}

// The map hands out its channels sorted by code. Each gets the default start and no end, so a
// lookup at any time from 2026 on finds it.
std::string Joined(const std::map<std::string, std::string>& channels) {
  std::string all;
  for (const auto& [code, response] : channels) all += Channel(code, response);
  return all;
}

// The ObsPy script gets the same numbers as text, and its results are matched by position. A
// change here has to be made in that argument string too.
const std::vector<double> kFrequencies = {0.01, 0.1, 1, 4.5, 10, 24.9, 40, 49};

// The first part needs nothing but this program: each channel must have a response, the Hz and
// rad/s forms must agree, and the scaled filter must be noted. The second part compares each
// channel with ObsPy's evalresp and is skipped where the tools are missing.
TEST(Inventory, EveryStageKindAsTheFieldsEvalrespEvaluatesIt) {
  std::string error;
  const std::optional<Inventory> inv = Inventory::Parse(Document(Joined(EveryStageKind())), error);
  ASSERT_TRUE(inv) << error;
  for (const ChannelEpoch& e : inv->Channels()) {
    EXPECT_TRUE(e.Resp) << e.Id() << ": " << e.Refusal;
  }
  // The same sensor in Hz and in rad/s.
  const Micros t = *ParseIsoTime("2026-06-01T00:00:00");
  const Response& rad = *inv->Find("XX.K017..PZR", t)->Resp;
  const Response& hz = *inv->Find("XX.K017..PZH", t)->Resp;
  // Both channels carry the A0 1.0089 because the sensor has two zeros and two poles, so the
  // factors of 2 pi cancel. With unequal counts A0 would have to be rescaled by a power of 2 pi.
  // The difference is taken between complex values, so a wrong phase fails as well as a wrong
  // amplitude.
  for (double f : kFrequencies) {
    EXPECT_NEAR(std::abs(rad.At(f, GroundUnit::kVelocity) - hz.At(f, GroundUnit::kVelocity)), 0,
                1e-9 * std::abs(rad.At(f, GroundUnit::kVelocity)));
  }
  // The FIR filter whose sum is 0.97 is scaled to 1, and said so.
  const std::vector<std::string>& notes = inv->Find("XX.K017..FIA", t)->Resp->Notes();
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [](const std::string& n) {
                           return n.find("stage 3: FIR coefficients summing to 0.97") !=
                                  std::string::npos;
                         }),
            notes.end());

  const testing::FieldTools tools = testing::FindFieldTools(true);
  // The skip leaves the test here, after the checks above have run, so a failure among them still
  // counts on a machine without the tools.
  if (!tools.Missing.empty()) GTEST_SKIP() << tools.Missing;
  const fs::path dir = fs::path(::testing::TempDir()) / "inventory.evalresp";
  fs::create_directories(dir);
  // The stream is a temporary, closed at the end of this statement, so the whole document is on
  // disk before the script opens it by its bare name.
  std::ofstream(dir / "every.xml") << Document(Joined(EveryStageKind()));
  // The script prints one JSON object: channel code, then output unit, then a [real, imaginary]
  // pair for each frequency in the order of its arguments.
  const testing::ShellOutput out = testing::RunObspy(tools, dir, R"(
import json, sys
from obspy import read_inventory
inv = read_inventory("every.xml")
freqs = [float(f) for f in sys.argv[1:]]
result = {}
for cha in inv[0][0]:
    result[cha.code] = {}
    for unit in ("DISP", "VEL", "ACC"):
        r = cha.response.get_evalresp_response_for_frequencies(freqs, output=unit)
        result[cha.code][unit] = [[v.real, v.imag] for v in r]
print(json.dumps(result))
)",
                                                     "0.01 0.1 1 4.5 10 24.9 40 49");
  // This has to end the test, since the output of a failed script is unlikely to be JSON and
  // parsing it would throw. The script's error text is fetched only when the check fails.
  ASSERT_EQ(out.Status, 0)
      << testing::RunShell("cat '" + (dir / "obspy_stderr.txt").string() + "'").Out;
  const nlohmann::json theirs = nlohmann::json::parse(out.Out);
  const std::pair<const char*, GroundUnit> units[] = {{"DISP", GroundUnit::kDisplacement},
                                                      {"VEL", GroundUnit::kVelocity},
                                                      {"ACC", GroundUnit::kAcceleration}};
  for (const ChannelEpoch& e : inv->Channels()) {
    for (const auto& [name, unit] : units) {
      for (size_t i = 0; i < kFrequencies.size(); ++i) {
        const Complex ours = e.Resp->At(kFrequencies[i], unit);
        // The JSON value is const, and operator[] on a const object must not be given a missing
        // key. The unit names in the table above therefore have to be the very ones the script
        // writes.
        const Complex field(theirs[e.Channel][name][i][0].get<double>(),
                            theirs[e.Channel][name][i][1].get<double>());
        // The tolerance is relative to ObsPy's value, so weak responses are held as tightly as
        // strong ones. Twelve channels, three units and eight frequencies make 288 comparisons.
        EXPECT_NEAR(std::abs(ours - field), 0, 1e-9 * std::abs(field))
            << e.Channel << " " << name << " at " << kFrequencies[i] << " Hz: ours " << ours
            << ", the field's " << field;
      }
    }
  }
}

// Two epochs of one channel with a gap between them carry different gains, 1e9 and 2e9, so the
// amplitude found tells which epoch the lookup chose.
TEST(Inventory, TheEpochAtATimeAndTheTimesOfTheDocument) {
  const std::string flat = Sensitivity(1e9, 1) + Stage(1, Gain(1e9, 1) + "");
  std::string error;
  // The stage above lacks units; the overall ones serve.
  const std::optional<Inventory> inv = Inventory::Parse(
      Document(Channel("EHZ", flat, "2026-01-01T00:00:00", "2026-02-01T00:00:00.5Z") +
               Channel("EHZ", Sensitivity(2e9, 1) + Stage(1, Gain(2e9, 1)),
                       "2026-03-01T00:00:00+01:00")),
      error);
  ASSERT_TRUE(inv) << error;
  const auto at = [&](const char* iso) { return inv->Find("XX.K017..EHZ", *ParseIsoTime(iso)); };
  EXPECT_EQ(at("2025-12-31T23:59:59"), nullptr);
  ASSERT_NE(at("2026-01-15T00:00:00"), nullptr);
  EXPECT_NEAR(std::abs(at("2026-01-15T00:00:00")->Resp->At(1, GroundUnit::kVelocity)), 1e9, 1);
  EXPECT_NE(at("2026-02-01T00:00:00.5"), nullptr);  // its end included
  // The first epoch ended half a second before and the next begins at the end of the month, so a
  // time in the gap finds nothing rather than the nearest epoch.
  EXPECT_EQ(at("2026-02-01T00:00:01"), nullptr);
  // An hour earlier in UTC than its text: open to the end.
  ASSERT_NE(at("2026-02-28T23:00:00"), nullptr);
  EXPECT_NEAR(std::abs(at("2030-01-01T00:00:00")->Resp->At(1, GroundUnit::kVelocity)), 2e9, 1);
  EXPECT_EQ(inv->EpochsOf("XX.K017..EHZ").size(), 2u);
  EXPECT_EQ(inv->Find("XX.K017..EHN", *ParseIsoTime("2026-01-15")), nullptr);
  // Times are microseconds since 1970: one day is 86,400 s * 1,000,000. A date without a time of
  // day means its midnight.
  EXPECT_EQ(*ParseIsoTime("1970-01-02"), 86'400'000'000);
  // In turn: nothing at all, a month and an hour out of range, a decimal point without digits
  // behind it, and a word.
  for (const char* bad :
       {"", "2026-13-01", "2026-01-01T25:00:00", "2026-01-01T00:00:00.", "today"}) {
    EXPECT_FALSE(ParseIsoTime(bad)) << bad;
  }
}

// Refusal has two levels. A document that cannot be used gives no inventory and fills error, while
// a channel that cannot be used stays in the inventory without a response and carries its own
// reason.
TEST(Inventory, WhatCannotBeUsedIsToldWithItsReason) {
  std::string error;
  // Documents that are none.
  EXPECT_FALSE(Inventory::Parse("<a>", error));
  EXPECT_NE(error.find("no XML"), std::string::npos) << error;
  EXPECT_FALSE(Inventory::Parse("<?xml version=\"1.0\"?><FDSNStationXML/>", error));
  EXPECT_NE(error.find("no FDSN StationXML document"), std::string::npos) << error;
  // Well-formed StationXML without a channel is refused as a whole instead of giving an empty
  // inventory.
  EXPECT_FALSE(Inventory::Parse(Document(""), error));
  EXPECT_EQ(error, "it describes no channel");
  EXPECT_FALSE(Inventory::Read("/nonexistent/station.xml", error));
  // Channels whose response cannot be used keep the reason, the others their response.
  const std::string analog = Stage(
      1, "<Coefficients>" + std::string(Units("InputUnits", "M/S")) + Units("OutputUnits", "V") +
             "<CfTransferFunctionType>ANALOG (RADIANS/SECOND)</CfTransferFunctionType>" +
             Numbers("Numerator", {1}) + Numbers("Denominator", {1, 2}) + "</Coefficients>" +
             Gain(1, 1));
  // One document mixes four unusable channels with a good one, and parsing must still succeed. The
  // bad gain of EHE is written out by hand because Gain takes only numbers.
  const std::optional<Inventory> inv = Inventory::Parse(
      Document(Channel("EHZ", analog) + Channel("EHN", "") +
               Channel("EHE", Stage(1, PolesZeros("LAPLACE (RADIANS/SECOND)", "M/S", "V", 1, 1, {},
                                                  {-1.0}) +
                                           "<StageGain><Value>x</Value></StageGain>")) +
               Channel("LCE", "<InstrumentPolynomial/>") + Channel("HHZ", Geophone() + Logger())),
      error);
  ASSERT_TRUE(inv) << error;
  std::map<std::string, std::string> why;
  // A channel with a response is entered with an empty reason, so the checks below can tell usable
  // from refused by the text alone.
  for (const ChannelEpoch& e : inv->Channels()) why[e.Channel] = e.Resp ? "" : e.Refusal;
  EXPECT_NE(why["EHZ"].find("stage 1: coefficients of type 'ANALOG (RADIANS/SECOND)'"),
            std::string::npos)
      << why["EHZ"];
  EXPECT_EQ(why["EHN"], "it has no stages");
  EXPECT_EQ(why["EHE"], "stage 1: Value 'x' is no number");
  // This channel has no stages either, yet its reason must name the instrument polynomial and not
  // the lack of stages, as for EHN.
  EXPECT_NE(why["LCE"].find("a polynomial of the whole instrument"), std::string::npos);
  EXPECT_EQ(why["HHZ"], "");
}

// The fixed checks on stages and amplitude need only the station's file; the comparison over the
// whole band also needs ObsPy. Each part is skipped on its own when what it needs is absent.
TEST(Inventory, TheRealStationsResponseAsTheFieldsEvalrespGivesIt) {
  const fs::path xml = fs::path(KUVO_FIELD_DATA_DIR) / "iu-anmo" / "IUANMO.xml";
  if (!fs::exists(xml)) GTEST_SKIP() << "no real station's data at " << xml;
  std::string error;
  const std::optional<Inventory> inv = Inventory::Read(xml, error);
  ASSERT_TRUE(inv) << error;
  const ChannelEpoch* e = inv->Find("IU.ANMO.00.LHZ", *ParseIsoTime("2010-01-01T12:00:00"));
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->Resp) << e->Refusal;
  EXPECT_EQ(e->Resp->Stages().size(), 3u);
  // The digitizer's FIR filter cuts the response near its Nyquist frequency.
  const double at002 = std::abs(e->Resp->At(0.02, GroundUnit::kVelocity));
  // Within one percent, a coarse check of the overall scale that works without ObsPy; the strict
  // comparison follows below.
  EXPECT_NEAR(at002 / 3.27508e9, 1, 0.01);
  EXPECT_LT(std::abs(e->Resp->At(0.5, GroundUnit::kVelocity)) / at002, 0.2);

  const testing::FieldTools tools = testing::FindFieldTools(true);
  if (!tools.Missing.empty()) GTEST_SKIP() << tools.Missing;
  const fs::path dir = fs::path(::testing::TempDir()) / "inventory.anmo";
  fs::create_directories(dir);
  // The script looks up the same channel at the same time as above. Its 257 points from 0 to 0.5
  // Hz lose the first, 0 Hz, which leaves 256 in steps of 0.5 / 256 = 0.001953125 Hz. The path is
  // in single quotes so that spaces in it survive the shell.
  const testing::ShellOutput out = testing::RunObspy(tools, dir, R"(
import json, sys
import numpy as np
from obspy import read_inventory, UTCDateTime
inv = read_inventory(sys.argv[1])
resp = inv.get_response("IU.ANMO.00.LHZ", UTCDateTime("2010-01-01T12:00:00"))
freqs = np.linspace(0, 0.5, 257)[1:]
r = resp.get_evalresp_response_for_frequencies(freqs, output="VEL")
print(json.dumps({"f": list(freqs), "r": [[v.real, v.imag] for v in r]}))
)",
                                                     "'" + xml.string() + "'");
  ASSERT_EQ(out.Status, 0);
  const nlohmann::json theirs = nlohmann::json::parse(out.Out);
  for (size_t i = 0; i < theirs["f"].size(); ++i) {
    // The frequency is taken from the script's own output, so both sides are evaluated at the same
    // values and the grid is defined in one place.
    const double f = theirs["f"][i];
    const Complex field(theirs["r"][i][0].get<double>(), theirs["r"][i][1].get<double>());
    const Complex ours = e->Resp->At(f, GroundUnit::kVelocity);
    EXPECT_NEAR(std::abs(ours - field), 0, 1e-9 * std::abs(field)) << f << " Hz";
  }
}

}  // namespace
}  // namespace kuvo::response
