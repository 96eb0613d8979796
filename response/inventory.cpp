// Reading StationXML responses with libxml2's tree.
#include "response/inventory.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/civil_date.h"

namespace kuvo::response {
namespace {

// Turns a StationXML document into a list of channel epochs, each holding either a usable response
// or the reason it was refused. Read loads a file and hands its text to Parse, which checks the
// root element, walks networks, stations and channels, and has ReadResponse and ReadStage build
// each channel's filter stages. Failures take two paths: the element readers throw Unusable, which
// ReadResponse catches so that one bad response costs only its own channel, while a wrong root or
// an unreadable date rejects the whole document through the error string. Find and EpochsOf then
// search the filled list.
constexpr std::string_view kNamespace = "http://www.fdsn.org/xml/station/1";

// The view points into the tree's own string, so it must not outlive the document.
std::string_view Name(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

// The element children of `node` named `name` (its local name, in any namespace).
std::vector<const xmlNode*> Children(const xmlNode* node, std::string_view name) {
  std::vector<const xmlNode*> found;
  // A null node counts as one without children, which lets lookups be chained without a test
  // between them.
  for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
    // Whitespace and comments between elements are siblings in the tree too, hence the test of the
    // node type.
    if (c->type == XML_ELEMENT_NODE && Name(c) == name) found.push_back(c);
  }
  return found;
}
const xmlNode* Child(const xmlNode* node, std::string_view name) {
  for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && Name(c) == name) return c;
  }
  return nullptr;
}

std::string Trimmed(std::string text) {
  // Taking the character as unsigned char matters: std::isspace is undefined for the negative
  // values a plain char can hold in UTF-8 text.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// A missing node reads as empty text. The content comes from libxml2 as an allocated copy, which
// is freed here once it has been copied again.
std::string Text(const xmlNode* node) {
  if (!node) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return Trimmed(std::move(text));
}

// An absent attribute gives nullopt and an empty one gives an empty string, so callers can tell
// the two apart.
std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string text = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return Trimmed(std::move(text));
}

std::optional<double> Real(std::string_view text) {
  // std::from_chars takes no leading plus sign, so "+1.5" would be refused without this.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "12 Hz" is refused. The finiteness test is needed
  // because from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Why a stage or response cannot be read: thrown inside one channel's response only.
struct Unusable {
  // ReadStage puts the stage number in front of this text, and ReadResponse stores it as the
  // channel's Refusal.
  std::string Why;
};

// Throws for a missing element as well as for an unreadable one, so it may run only beneath the
// try block in ReadResponse.
double Number(const xmlNode* node, std::string_view what) {
  if (!node) throw Unusable{std::string(what) + " is missing"};
  const std::string text = Text(node);
  const std::optional<double> v = Real(text);
  if (!v) throw Unusable{std::string(what) + " '" + text + "' is no number"};
  return *v;
}
double NumberOf(const xmlNode* parent, std::string_view name) {
  return Number(Child(parent, name), name);
}
// The fallback stands in for an absent element only; one that is present but unreadable still
// throws.
double NumberOr(const xmlNode* parent, std::string_view name, double otherwise) {
  const xmlNode* n = Child(parent, name);
  return n ? Number(n, name) : otherwise;
}

// Yields an empty string when either the unit element or its Name is missing; units alone never
// make a stage unusable here.
std::string UnitName(const xmlNode* parent, std::string_view element) {
  return Text(Child(Child(parent, element), "Name"));
}

// Each root needs both its parts: a missing Imaginary throws and is not taken as 0.
std::vector<Complex> Roots(const xmlNode* pz, std::string_view name) {
  std::vector<Complex> roots;
  for (const xmlNode* r : Children(pz, name)) {
    roots.emplace_back(NumberOf(r, "Real"), NumberOf(r, "Imaginary"));
  }
  return roots;
}

std::vector<double> Numbers(const xmlNode* parent, std::string_view name) {
  std::vector<double> values;
  for (const xmlNode* n : Children(parent, name)) values.push_back(Number(n, name));
  return values;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

Stage ReadStage(const xmlNode* node) {
  Stage s;
  const std::optional<std::string> number = Attribute(node, "number");
  const std::optional<double> n = number ? Real(*number) : std::nullopt;
  // Real lets fractions and huge values through, so whole numbers from 0 to 1e6 are enforced
  // before the cast to int. This throw stands outside the try below, since there is no stage
  // number yet to name in the message.
  if (!n || *n != std::floor(*n) || *n < 0 || *n > 1e6) {
    throw Unusable{"a stage has no number"};
  }
  s.Number = static_cast<int>(*n);
  const std::string where = "stage " + std::to_string(s.Number) + ": ";
  try {
    // The filter stays null for a stage that is a plain gain, which is allowed as long as
    // StageGain is there.
    const xmlNode* filter = nullptr;
    int kinds = 0;
    for (const char* kind : {"PolesZeros", "Coefficients", "ResponseList", "FIR", "Polynomial"}) {
      if (const xmlNode* f = Child(node, kind)) {
        filter = f;
        ++kinds;
      }
    }
    if (kinds > 1) throw Unusable{"it has more than one filter"};
    if (filter) {
      s.InputUnits = UnitName(filter, "InputUnits");
      s.OutputUnits = UnitName(filter, "OutputUnits");
      const std::string_view kind = Name(filter);
      if (kind == "PolesZeros") {
        PolesZerosFilter pz;
        // Upper-casing makes the comparison blind to case. The type has no default: a missing
        // element gives empty text and ends in the throw below.
        const std::string type = Upper(Text(Child(filter, "PzTransferFunctionType")));
        if (type == "LAPLACE (RADIANS/SECOND)") {
          pz.Type = PolesZerosFilter::Plane::kLaplaceRadians;
        } else if (type == "LAPLACE (HERTZ)") {
          pz.Type = PolesZerosFilter::Plane::kLaplaceHertz;
        } else if (type == "DIGITAL (Z-TRANSFORM)") {
          pz.Type = PolesZerosFilter::Plane::kDigital;
        } else {
          throw Unusable{"PzTransferFunctionType '" + type + "' is none of the schema's"};
        }
        pz.A0 = NumberOr(filter, "NormalizationFactor", 1);
        pz.A0Hz = NumberOr(filter, "NormalizationFrequency", 0);
        pz.Zeros = Roots(filter, "Zero");
        pz.Poles = Roots(filter, "Pole");
        s.Filter = std::move(pz);
      } else if (kind == "Coefficients") {
        CoefficientsFilter c;
        c.Numerator = Numbers(filter, "Numerator");
        c.Denominator = Numbers(filter, "Denominator");
        const std::string type = Upper(Text(Child(filter, "CfTransferFunctionType")));
        // The type matters only when there are coefficients to evaluate. A stage of type "ANALOG
        // (HERTZ)" with a numerator is refused, while one without any coefficients passes and
        // becomes a plain gain below.
        if (type != "DIGITAL" && (!c.Numerator.empty() || !c.Denominator.empty())) {
          throw Unusable{"coefficients of type '" + type +
                         "' (a transfer function in s) are not evaluated: give them as poles "
                         "and zeros"};
        }
        if (c.Numerator.empty() && c.Denominator.empty()) {
          s.Filter = std::monostate{};  // its gain alone
        } else {
          // With denominators alone, the filter stands as 1 over its denominator.
          if (c.Numerator.empty()) c.Numerator = {1};
          s.Filter = std::move(c);
        }
      } else if (kind == "FIR") {
        FirFilter f;
        const std::string symmetry = Upper(Text(Child(filter, "Symmetry")));
        if (symmetry == "ODD") {
          f.Sym = FirFilter::Symmetry::kOdd;
        } else if (symmetry == "EVEN") {
          f.Sym = FirFilter::Symmetry::kEven;
        } else if (symmetry == "NONE" || symmetry.empty()) {
          // A missing Symmetry counts as NONE, so the coefficients are then taken as the full
          // list.
          f.Sym = FirFilter::Symmetry::kNone;
        } else {
          throw Unusable{"FIR symmetry '" + symmetry + "' is none of NONE, EVEN, ODD"};
        }
        f.Coefficients = Numbers(filter, "NumeratorCoefficient");
        // As with Coefficients, an empty list leaves a stage without a filter and is no error.
        if (f.Coefficients.empty()) {
          s.Filter = std::monostate{};
        } else {
          s.Filter = std::move(f);
        }
      } else if (kind == "ResponseList") {
        ListFilter l;
        for (const xmlNode* e : Children(filter, "ResponseListElement")) {
          l.Hz.push_back(NumberOf(e, "Frequency"));
          l.Amplitude.push_back(NumberOf(e, "Amplitude"));
          l.PhaseDegrees.push_back(NumberOf(e, "Phase"));
        }
        s.Filter = std::move(l);
      } else {
        PolynomialFilter p;
        p.LowHz = NumberOr(filter, "FrequencyLowerBound", 0);
        p.HighHz = NumberOr(filter, "FrequencyUpperBound", 0);
        std::vector<std::pair<double, double>> terms;
        for (const xmlNode* c : Children(filter, "Coefficient")) {
          const std::optional<std::string> i = Attribute(c, "number");
          const std::optional<double> k = i ? Real(*i) : std::nullopt;
          // A coefficient without a readable number takes its position, counted from 0: the third
          // one gets 2, as two terms are already stored.
          terms.emplace_back(k.value_or(static_cast<double>(terms.size())),
                             Number(c, "Coefficient"));
        }
        // Coefficients may stand in any order in the document; those numbered 1, 0, 2 come out as
        // 0, 1, 2. The stable sort keeps document order among equal numbers.
        std::stable_sort(terms.begin(), terms.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [k, value] : terms) p.Coefficients.push_back(value);
        s.Filter = std::move(p);
      }
    }
    if (const xmlNode* d = Child(node, "Decimation")) {
      Decimation dec;
      // Only the input rate is required; the other fields fall back to a factor of 1 and no
      // offset, delay or correction.
      dec.InputRate = NumberOf(d, "InputSampleRate");
      dec.Factor = static_cast<int64_t>(NumberOr(d, "Factor", 1));
      dec.Offset = static_cast<int64_t>(NumberOr(d, "Offset", 0));
      dec.Delay = NumberOr(d, "Delay", 0);
      dec.Correction = NumberOr(d, "Correction", 0);
      s.Decimated = dec;
    }
    if (const xmlNode* g = Child(node, "StageGain")) {
      s.Gain = StageGain{NumberOf(g, "Value"), NumberOr(g, "Frequency", 0)};
    }
    // This also refuses a stage that holds nothing but a Decimation.
    if (!filter && !s.Gain) throw Unusable{"it has neither a filter nor a gain"};
  } catch (const Unusable& u) {
    // The readers don't know which stage they work for, so the prefix is added here, giving for
    // example "stage 3: Value is missing".
    throw Unusable{where + u.Why};
  }
  return s;
}

// The channel's response, or why it cannot be used.
void ReadResponse(const xmlNode* channel, ChannelEpoch& e) {
  const xmlNode* response = Child(channel, "Response");
  if (!response) {
    // The channel is still listed: Parse keeps it with its Refusal, so a lookup can tell why there
    // is no response.
    e.Refusal = "it gives no response";
    return;
  }
  try {
    std::optional<Sensitivity> overall;
    if (const xmlNode* s = Child(response, "InstrumentSensitivity")) {
      overall = Sensitivity{NumberOf(s, "Value"), NumberOr(s, "Frequency", 0),
                            UnitName(s, "InputUnits"), UnitName(s, "OutputUnits")};
    }
    std::vector<Stage> stages;
    for (const xmlNode* s : Children(response, "Stage")) stages.push_back(ReadStage(s));
    // An InstrumentPolynomial is a reason to refuse only when there are no stages; otherwise the
    // stages are used and it is ignored.
    if (stages.empty() && Child(response, "InstrumentPolynomial")) {
      throw Unusable{
          "its response is a polynomial of the whole instrument, which gives no "
          "response to frequencies"};
    }
    if (stages.empty() && overall) {
      // The overall sensitivity alone: a stage of that gain, flat.
      Stage flat;
      flat.Number = 1;
      flat.InputUnits = overall->InputUnits;
      flat.OutputUnits = overall->OutputUnits;
      flat.Gain = StageGain{overall->Value, overall->Hz};
      stages.push_back(flat);
    }
    std::string why;
    // Make takes over the stages and may itself refuse them, in which case its reason becomes the
    // channel's.
    e.Resp = Response::Make(std::move(stages), overall, why);
    if (!e.Resp) e.Refusal = why;
  } catch (const Unusable& u) {
    e.Refusal = u.Why;
  }
}

// Lets a unique_ptr own the tree, so each early return in Parse frees it. Node pointers die with
// it, which is why the epochs hold copies of the text.
struct DocumentFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

}  // namespace

// Takes a date, optionally a time with a fraction, and optionally "Z" or an offset; a date alone
// means midnight and no zone means UTC. For "2020-01-02T03:04:05.25+01:00" the time gives 11045
// seconds, less 3600 for the offset, so 7445 seconds and 250000 microseconds are added to the day.
std::optional<Micros> ParseIsoTime(std::string_view text) {
  auto digits = [&](size_t at, size_t n) -> std::optional<int64_t> {
    // This bounds check also covers the separators: once the digits after a separator have been
    // read, the text is known to reach past it.
    if (at + n > text.size()) return std::nullopt;
    int64_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
  if (!y || !mo || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31) return std::nullopt;
  int64_t seconds = 0, micros = 0;
  size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    const auto h = digits(11, 2), mi = digits(14, 2), s = digits(17, 2);
    // Second 60 is let through for leap seconds; 23:59:60 comes to 86400 and so equals the next
    // midnight.
    if (!h || !mi || !s || text[13] != ':' || text[16] != ':' || *h > 23 || *mi > 59 || *s > 60) {
      return std::nullopt;
    }
    seconds = *h * 3600 + *mi * 60 + *s;
    at = 19;
    if (at < text.size() && text[at] == '.') {
      ++at;
      // The first digit counts 100000 microseconds and each further one a tenth of that. After six
      // digits the scale is 0, so more digits are consumed but cut off, not rounded.
      int64_t scale = 100000;
      const size_t first = at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        micros += (text[at] - '0') * scale;
        scale /= 10;
        ++at;
      }
      // A point without digits after it is refused.
      if (at == first) return std::nullopt;
    }
  }
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const auto h = digits(at + 1, 2), mi = digits(at + 4, 2);
    if (!h || !mi || text.size() < at + 6 || text[at + 3] != ':') return std::nullopt;
    const int64_t offset = *h * 3600 + *mi * 60;
    // A zone east of UTC is ahead of it, so its offset is subtracted. The seconds may turn
    // negative, as for 00:30+01:00 (-1800), and the sum with the days then falls on the day
    // before.
    seconds -= text[at] == '+' ? offset : -offset;
    at += 6;
  }
  if (at != text.size()) return std::nullopt;
  const int64_t days = DaysFromCivil(*y, *mo, *d);
  return (days * 86'400 + seconds) * 1'000'000 + micros;
}

std::optional<Inventory> Inventory::Read(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  // With the error code passed in, a failing lookup does not throw; a directory or device also
  // ends here.
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = "no such file";
    return std::nullopt;
  }
  const uintmax_t size = std::filesystem::file_size(file, ec);
  // The size is tested before reading, so an oversized file is never loaded.
  if (ec || size > kLargestDocument) {
    error = ec ? "cannot be read" : "larger than any StationXML document we read";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // Streaming an empty file sets the fail bit too, so failure counts only when there were bytes to
  // read. An empty file goes on to Parse, which reports it as no XML.
  if (!(text << in.rdbuf()) && size > 0) {
    error = "cannot be read";
    return std::nullopt;
  }
  return Parse(text.str(), error);
}

std::optional<Inventory> Inventory::Parse(std::string_view text, std::string& error) {
  // Repeated from Read because Parse can be called directly, and needed before the length is
  // narrowed to int below.
  if (text.size() > kLargestDocument) {
    error = "larger than any StationXML document we read";
    return std::nullopt;
  }
  // Clears an error left by an earlier parse, which could otherwise be reported for this document.
  xmlResetLastError();
  // No network, no entities substituted from outside, no messages on stderr.
  const std::unique_ptr<xmlDoc, DocumentFree> doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    error = "no XML";
    if (e && e->message) {
      // libxml2 ends its messages with a line break, which Trimmed removes.
      error += " (line " + std::to_string(e->line) + ": " + Trimmed(e->message) + ")";
    }
    return std::nullopt;
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  // The namespace is compared by its URI, so the prefix a document chooses doesn't matter. The
  // null tests must come first, as a root without a namespace has no ns.
  if (!root || Name(root) != "FDSNStationXML" || !root->ns || !root->ns->href ||
      reinterpret_cast<const char*>(root->ns->href) != kNamespace) {
    error = "no FDSN StationXML document (its root is no FDSNStationXML of " +
            std::string(kNamespace) + ")";
    return std::nullopt;
  }
  Inventory inventory;
  for (const xmlNode* net : Children(root, "Network")) {
    for (const xmlNode* sta : Children(net, "Station")) {
      for (const xmlNode* cha : Children(sta, "Channel")) {
        ChannelEpoch e;
        // A missing code becomes an empty string and is no error. The four codes are set before
        // the dates are read because the error messages below use Id().
        e.Network = Attribute(net, "code").value_or("");
        e.Station = Attribute(sta, "code").value_or("");
        e.Location = Attribute(cha, "locationCode").value_or("");
        e.Channel = Attribute(cha, "code").value_or("");
        const std::optional<std::string> start = Attribute(cha, "startDate");
        // A channel without a startDate begins at time 0; only one that is present but unreadable
        // rejects the document.
        const std::optional<Micros> from = start ? ParseIsoTime(*start) : std::optional<Micros>(0);
        if (!from) {
          error = e.Id() + ": its startDate '" + *start + "' is no time";
          return std::nullopt;
        }
        e.Start = *from;
        // Without an endDate, End stays empty, which Find takes as an epoch still open.
        if (const std::optional<std::string> end = Attribute(cha, "endDate")) {
          e.End = ParseIsoTime(*end);
          if (!e.End) {
            error = e.Id() + ": its endDate '" + *end + "' is no time";
            return std::nullopt;
          }
        }
        // A missing or unreadable sample rate is recorded as 0 and does not refuse the channel.
        const std::optional<double> rate = Real(Text(Child(cha, "SampleRate")));
        e.SampleRate = rate.value_or(0);
        ReadResponse(cha, e);
        inventory.channels_.push_back(std::move(e));
      }
    }
  }
  // A document that stops at networks or stations is refused, so an Inventory from Parse holds at
  // least one channel.
  if (inventory.channels_.empty()) {
    error = "it describes no channel";
    return std::nullopt;
  }
  return inventory;
}

const ChannelEpoch* Inventory::Find(const std::string& id, Micros time) const {
  const ChannelEpoch* found = nullptr;
  for (const ChannelEpoch& e : channels_) {
    // Both ends of an epoch are inclusive. If one ends at 100 and the next starts at 100, both
    // match at that time and the line below picks the one that starts later; with equal starts the
    // first in the document stays.
    if (e.Start > time || (e.End && *e.End < time) || e.Id() != id) continue;
    if (!found || e.Start > found->Start) found = &e;
  }
  return found;
}

// Epochs whose response was refused are included. The pointers lead into the inventory's own list
// and are sorted in place of the epochs, which keep document order.
std::vector<const ChannelEpoch*> Inventory::EpochsOf(const std::string& id) const {
  std::vector<const ChannelEpoch*> all;
  for (const ChannelEpoch& e : channels_) {
    if (e.Id() == id) all.push_back(&e);
  }
  std::stable_sort(all.begin(), all.end(), [](const ChannelEpoch* a, const ChannelEpoch* b) {
    return a->Start < b->Start;
  });
  return all;
}

}  // namespace kuvo::response
