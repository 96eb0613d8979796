// Options shared by the commands that read recordings back.
#include "cli/archive_options.h"

#include <cctype>
#include <cstdio>

namespace kuvo::cli {
namespace {

// Turns command-line options into the settings the archive code takes, and formats durations and
// progress for the terminal. Each taker looks at one option name: for a name of its own it reads
// the value from the ArgList, stores it and returns true; otherwise it returns false with the list
// untouched, so a caller can offer the name to the next taker. A bad value leaves as a UsageError.
// What depends on the recording itself is checked later, in CodesFor.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Upper-cases before the check, so "k017" is taken as K017 and an error quotes the upper-cased
// text.
std::string Code(const std::string& option, const std::string& given, size_t longest,
                 bool mayBeEmpty) {
  const std::string value = Upper(given);
  if (!archive::ValidCode(value, longest, mayBeEmpty)) {
    throw UsageError(option + " takes " + (mayBeEmpty ? "up to " : "1 to ") +
                     std::to_string(longest) + " letters or digits, not '" + value + "'");
  }
  return value;
}

}  // namespace

const char* const kCaptureOptionsUsage =
    "  --channels 1|3 --rate 50|100|200|400|800 [--gain N]\n"
    "                           for a raw capture without a header block\n";

const char* const kCodeOptionsUsage =
    "  --network NN             network code (XX)\n"
    "  --station SSSSS          station code (K and the recorder number DEV_NO, e.g. K017;\n"
    "                           needed for a recording without one, such as a raw capture)\n"
    "  --location LL            location code (empty)\n"
    "  --band short|broad|X     band code: for a short-period sensor S, E, D at 50, 100-200,\n"
    "                           400-800 sps (the default); for a broadband one B, H, C\n"
    "  --instrument X           instrument code (H, a high-gain seismometer)\n"
    "  --components ZNE         orientation codes of the channels in order (ZNE; Z for one)\n"
    "  --no-health              leave out the state-of-health channels LCE, GNS and LKI\n";

const char* const kPackOptionsUsage =
    "  --record-length 512|4096 record length in bytes (512)\n"
    "  --encoding steim2|steim1|int32   (steim2)\n";

bool TakePackOption(ArgList& args, const std::string& a, archive::PackSettings& pack) {
  if (a == "--record-length") {
    const std::string v = args.Value(a);
    if (v != "512" && v != "4096") throw UsageError("--record-length takes 512 or 4096");
    pack.RecordLength = std::stoi(v);
  } else if (a == "--encoding") {
    const std::string v = args.Value(a);
    if (v == "steim2") {
      pack.Coding = archive::Encoding::kSteim2;
    } else if (v == "steim1") {
      pack.Coding = archive::Encoding::kSteim1;
    } else if (v == "int32") {
      pack.Coding = archive::Encoding::kInt32;
    } else {
      throw UsageError("--encoding takes steim2, steim1 or int32");
    }
  } else {
    return false;
  }
  return true;
}

bool TakeCaptureOption(ArgList& args, const std::string& a, archive::CaptureParameters& capture) {
  if (a == "--channels") {
    // The range alone would let 2 through; KnownChannelCount is there for such gaps, as
    // KnownSampleRate is for the rates below.
    const auto n = static_cast<int32_t>(args.IntValue(a, 1, 3));
    if (!archive::KnownChannelCount(n)) throw UsageError("--channels takes 1 or 3");
    capture.ChannelCount = n;
  } else if (a == "--rate") {
    const auto n = static_cast<int32_t>(args.IntValue(a, 1, 800));
    if (!archive::KnownSampleRate(n)) throw UsageError("--rate takes 50, 100, 200, 400 or 800");
    capture.SampleRate = n;
  } else if (a == "--gain") {
    capture.Gain = static_cast<int32_t>(args.IntValue(a, 1, 64));
  } else {
    return false;
  }
  return true;
}

bool TakeCodeOption(ArgList& args, const std::string& a, archive::CodeSettings& codes) {
  if (a == "--network") {
    codes.Network = Code(a, args.Value(a), 2, false);
  } else if (a == "--station") {
    codes.Station = Code(a, args.Value(a), 5, false);
  } else if (a == "--location") {
    codes.Location = Code(a, args.Value(a), 2, true);
  } else if (a == "--band") {
    const std::string v = args.Value(a);
    if (v == "short" || v == "broad") {
      // Drops a letter set by an earlier --band, which would otherwise stay beside the new choice.
      codes.Band.reset();
      codes.Broadband = v == "broad";
    } else {
      // Code refuses empty and longer text here, so there is exactly one character to take.
      codes.Band = Code(a, v, 1, false)[0];
    }
  } else if (a == "--instrument") {
    codes.Instrument = Code(a, args.Value(a), 1, false)[0];
  } else if (a == "--components") {
    const std::string v = Upper(args.Value(a));
    // No recording is at hand yet, so the letters are checked against their own number, three at
    // most. CodesFor compares them with the real channel count.
    if (!archive::ValidComponents(v, static_cast<int32_t>(v.size())) || v.size() > 3) {
      throw UsageError("--components takes one letter of Z N E 1 2 3 per channel, not '" + v + "'");
    }
    codes.Components = v;
  } else if (a == "--no-health") {
    codes.Health = false;
  } else {
    return false;
  }
  return true;
}

// Writes `why` only when it returns nullopt. The components are checked first, so they are what is
// reported when the station is missing too.
std::optional<archive::RecordingCodes> CodesFor(const archive::RecordingParameters& p,
                                                const archive::CodeSettings& settings,
                                                std::string& why) {
  if (settings.Components && !archive::ValidComponents(*settings.Components, p.ChannelCount)) {
    why = "--components " + *settings.Components + " does not fit its " +
          std::to_string(p.ChannelCount) + (p.ChannelCount == 1 ? " channel" : " channels");
    return std::nullopt;
  }
  // The qualifier matters: this calls the archive library's function, not this one again. An empty
  // result is reported as a missing recorder number.
  std::optional<archive::RecordingCodes> codes = archive::CodesFor(p, settings);
  if (!codes) {
    why = "it has no recorder number (" + archive::NoRecorderNumber(p) + "): give --station";
  }
  return codes;
}

// Splits the span into whole seconds and a remainder in microseconds. For example 3,723,500,000
// gives 3723 s and 500000, so "1 h 02 min 03" + ".5" + " s".
std::string DurationText(archive::Micros span) {
  const int64_t seconds = span / archive::kMicrosPerSecond;
  const int64_t micros = span % archive::kMicrosPerSecond;
  char text[64];
  std::string fraction;
  if (micros != 0) {
    // The padding to six digits keeps the place value: 3500 microseconds become "003500" and then
    // ".0035". The zero-stripping loop needs no length check, because a remainder other than 0 has
    // a digit that stops it.
    std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(micros));
    fraction = "." + std::string(text);
    while (fraction.back() == '0') fraction.pop_back();
  }
  if (seconds >= 3600) {
    std::snprintf(
        text, sizeof text, "%lld h %02lld min %02lld", static_cast<long long>(seconds / 3600),
        static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  } else if (seconds >= 60) {
    std::snprintf(text, sizeof text, "%lld min %02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(seconds));
  }
  return text + fraction + " s";
}

// The two-second delay of Update runs from here, once for the object and not anew for each file.
FileProgress::FileProgress(std::string command)
    : command_(std::move(command)), start_(std::chrono::steady_clock::now()) {}

void FileProgress::Update(const std::string& file, const char* stage, uint64_t done,
                          uint64_t total) {
  if (!line_.Terminal() || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(2))
    return;
  // Multiplies before dividing, since done / total in whole numbers would stay 0 until the end; a
  // total of 0 shows 0 %.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  char detail[64];
  std::snprintf(detail, sizeof detail, "%d %% of %.1f MB", percent, total / 1e6);
  line_.Show("kuvo " + command_ + ": " + file + ": " + stage, detail);
}

}  // namespace kuvo::cli
