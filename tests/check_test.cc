// --check: each check shown by a small fixture in one table, in the text and
// the JSON form; the command line and exit status through the real program;
// the real fonts when the corpus is there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "check/check_pfm.h"
#include "check/findings.h"
#include "check/report.h"
#ifdef KELMETRA_TEST_COMPLETE_AFM
#include "complete/complete_afm.h"
#include "core/errors.h"
#endif
#include "core/fields.h"
#include "core/image.h"
#include "core/sink.h"
#include "pfm_builder.h"
#include "platform/platform.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A strict reader of the JSON the report writes: objects, arrays, strings,
// integers, true, false and null, nothing else; any other byte fails.
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
// One JSON value of any kind the report uses. The accessors below name the kind they expect, and
// std::get throws std::bad_variant_access for another kind, so a report of the wrong shape fails
// the test instead of being read as something else.
struct Json {
  std::variant<std::nullptr_t, bool, std::int64_t, std::string, JsonArray, JsonObject> value;
  // Looks a key up with at(), not as std::map's own operator[] would: a missing key throws
  // std::out_of_range and adds nothing. The tests lean on that, as when EXPECT_NO_THROW on
  // finding["values"] shows that the key is there.
  const Json& operator[](const std::string& key) const {
    return std::get<JsonObject>(value).at(key);
  }
  const JsonArray& array() const { return std::get<JsonArray>(value); }
  const std::string& text() const { return std::get<std::string>(value); }
  // Integers are the one kind of number held here, which is enough for offsets, counts and the
  // values of header fields.
  std::int64_t number() const { return std::get<std::int64_t>(value); }
  // Ask this before number() where an offset may be absent: the JSON then holds null, and number()
  // on it throws.
  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
};

// A recursive-descent reader: Value picks the kind of value by its first byte and calls itself for
// the members of objects and arrays. The methods share the one cursor, at_, and leave it after
// what they took. A failure goes up as nullopt without the cursor being put back, so a reader
// serves for one Document() call.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}
  // nullopt when the text is not one JSON document.
  std::optional<Json> Document() {
    std::optional<Json> json = Value();
    // Blanks after the value may stay, such as a final newline, but nothing else may: "[] x" reads
    // the array, skips the blank, stops at 3 of 4 bytes and is refused.
    Blank();
    if (!json || at_ != text_.size()) return std::nullopt;
    return json;
  }

 private:
  // Space and newline are the blanks accepted. A tab or carriage return between tokens is left
  // standing, and the next step fails on it.
  void Blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
  }
  // Skips blanks, then takes c if it stands there. When it does not, the blanks stay skipped,
  // which does no harm between tokens, where they mean nothing.
  bool Take(char c) {
    Blank();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Needs at_ at or before the end of the text, since compare() throws past it; Value has checked
  // that. What follows the word is not looked at here: in "trueX" the word is taken, and the
  // caller then fails on the X, where it wants a comma, a bracket or the end.
  bool Word(std::string_view word) {
    if (text_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    // Stops at the closing quote or at the end of the text. The Take below tells the two apart,
    // and has no blank to skip, since the loop takes blanks as part of the string.
    while (at_ < text_.size() && text_[at_] != '"') {
      // Through unsigned char, because where char is signed a UTF-8 byte such as 0xC3 would be
      // negative and be refused below as a control byte.
      const auto c = static_cast<unsigned char>(text_[at_++]);
      // A raw control byte is not allowed inside a JSON string. This is how the tests notice a
      // newline or an escape byte that the writer let through unescaped.
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A backslash as the last byte of the text has nothing to escape.
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      if (e == 'n')
        out += '\n';
      else if (e == 'r')
        out += '\r';
      else if (e == 't')
        out += '\t';
      else if (e == '"' || e == '\\' || e == '/')
        out += e;
      else if (e == 'u' && at_ + 4 <= text_.size()) {
        const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        if (code >= 0x80) return std::nullopt;  // the writer escapes control bytes only
        out += static_cast<char>(code);
      } else {
        return std::nullopt;
      }
    }
    // Fails when the text ended before the closing quote.
    if (!Take('"')) return std::nullopt;
    return out;
  }
  // On success the cursor stands right after the value. What is neither a string, an object, an
  // array nor one of the three words is tried as an integer, so an unknown byte is refused there.
  std::optional<Json> Value() {
    Blank();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      return Json{*s};
    }
    if (c == '{') {
      ++at_;
      JsonObject object;
      // The empty object is taken first because the loop below wants at least one member. For the
      // same reason {"a": 1,} is refused: after the comma String finds no quote.
      if (Take('}')) return Json{object};
      do {
        auto key = String();
        if (!key || !Take(':')) return std::nullopt;
        auto value = Value();
        // emplace reports false for a key that is already there, so a key written twice in one
        // object fails the document; a plain assignment would hide the first value.
        if (!value || !object.emplace(*key, *value).second) return std::nullopt;
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
      return Json{object};
    }
    if (c == '[') {
      ++at_;
      JsonArray array;
      // As with objects, the empty array is settled before the loop. In [1,] the comma calls for
      // another value, and the bracket found there is none.
      if (Take(']')) return Json{array};
      do {
        auto value = Value();
        if (!value) return std::nullopt;
        array.push_back(*value);
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return Json{array};
    }
    // The words are tried before the number. None of them can begin with a digit or a minus sign,
    // so the order among the four does not matter.
    if (Word("true")) return Json{true};
    if (Word("false")) return Json{false};
    if (Word("null")) return Json{nullptr};
    // Remembers where the number begins, for the test of whether anything was taken and for the
    // text handed to stoll. In 1.5 the digits stop at the dot, and the caller then fails on it.
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    // Nothing taken, or a minus sign with no digit after it. The first test comes first so that
    // at_ - 1 is looked at only when at least one byte was taken.
    if (at_ == start || text_[at_ - 1] == '-') return std::nullopt;
    return Json{std::int64_t{std::stoll(text_.substr(start, at_ - start))}};
  }

  // A reference, not a copy: the text must outlive the reader. ParseJson keeps to that by making
  // and using the reader in one expression, and the Json it returns has strings of its own.
  const std::string& text_;
  std::size_t at_ = 0;
};

std::optional<Json> ParseJson(const std::string& text) { return JsonReader(text).Document(); }

// A font that passes every check: widths for 32..255, dfMaxWidth the widest.
PfmFont CleanFont() {
  PfmFont font;
  // One width for each of the 224 codes 32 to 255.
  std::vector<std::uint16_t> widths(224);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Widths from 250 up, all different, because 37 and 550 have no common factor and there are
    // fewer than 550 codes. The widest is at i = 104: 104 * 37 = 3848, which leaves 548 after six
    // times 550, so 798, the number the dfMaxWidth row of the table expects. Changing the formula
    // changes that row.
    widths[i] = static_cast<std::uint16_t>(250 + (i * 37) % 550);
  }
  font.widths = widths;
  // Taken from the widths themselves, so that the two agree whatever the formula gives.
  font.max_width = *std::max_element(widths.begin(), widths.end());
  font.pix_height = 1000;  // an internal leading of 0, as stored
  // Two pairs and, below, one track: the table's messages count on these numbers, as in "only 2
  // fit" and "only 1 fit".
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}, {'V', 'A', -80}};
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  return font;
}

// Checks the bytes as a file named font.pfm, the name that the expected lines begin with. Finish
// comes after the last finding is added: it puts the findings in order and cuts long lists of one
// kind, so what the tests see is what a report would show.
FileReport Check(const std::vector<std::uint8_t>& bytes) {
  auto image = std::make_unique<PfmImage>(PfmImage::kCheckCapacity);
  // The check takes larger files than the conversions do, so the 40000-byte fixture gets in here
  // and is reported as a finding. A fixture that did not fit would fail the test at this point.
  EXPECT_TRUE(image->Assign(bytes.data(), bytes.size()));
  FileReport report;
  report.file = "font.pfm";
  CheckPfm(*image, CheckFor::kBothModes, report);
  report.Finish();
  return report;
}

// Whether --font refuses the PFM whatever its font: a font of the PFM's own
// name, and nothing else, takes the name check out. Unknown (nullopt) in a
// build without the complete mode, which cannot say.
std::optional<bool> FontModeRefuses(const std::vector<std::uint8_t>& bytes) {
#ifndef KELMETRA_TEST_COMPLETE_AFM
  (void)bytes;
  // Callers must test for a value before they read the answer.
  return std::nullopt;
#else
  // Made without kCheckCapacity, unlike the image in Check: bytes that do not fit in it count as
  // refused.
  auto image = std::make_unique<PfmImage>();
  if (!image->Assign(bytes.data(), bytes.size())) return true;
  Type1Font font;
  // The name is read from the PFM under test, so the two names agree. With no code of the encoding
  // leading to a glyph, the font adds nothing that could be refused for its own sake.
  font.FontName = PfmFontName(*image);
  font.encoding.fill(Type1Font::kNoGlyph);
  Sink out;
  try {
    // The AFM itself is thrown away; what matters is whether the call gets to its end. Only
    // FatalError is taken as a refusal, so any other exception leaves this function and fails the
    // test.
    WriteCompleteAfm(*image, font, "font.pfm", "font.pfb", out);
  } catch (const FatalError&) {
    return true;
  }
  return false;
#endif
}

// With the notes, as --notes lists them.
std::string Text(const FileReport& report) {
  // The writer takes a list of reports; a span of one is laid over the single report without
  // copying it.
  Sink out;
  WriteTextReport(std::span(&report, 1), true, out);
  return out.contents();
}

// The same report as JSON, notes included, so that both forms can be compared finding by finding.
std::string JsonText(const FileReport& report) {
  Sink out;
  WriteJsonReport(std::span(&report, 1), true, out);
  return out.contents();
}

// The ground the tables below stand on: since the clean font has no finding at all, a finding in a
// changed copy comes from the change.
TEST(CheckTest, CleanFontHasNoFinding) {
  const FileReport report = Check(Build(CleanFont()));
  EXPECT_EQ(Text(report), "font.pfm: 0 errors, 0 warnings, 0 notes\n");
  const std::optional<Json> json = ParseJson(JsonText(report));
  ASSERT_TRUE(json);
  ASSERT_EQ(json->array().size(), 1u);
  EXPECT_EQ((*json).array()[0]["file"].text(), "font.pfm");
  EXPECT_TRUE((*json).array()[0]["findings"].array().empty());
}

// One row: a fixture and one finding it must give. Other findings may stand beside it. The bytes
// come from a function, called more than once for a row, so it has to build the same bytes each
// time. An offset of nullopt means that the row does not check the place, not that the finding has
// none.
struct Case {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  Severity severity;
  std::string field;
  std::optional<std::uint32_t> offset;
  std::string message;  // a part of the message
};

using Bytes = std::vector<std::uint8_t>;

// Changes the description before the file is laid out, so the offsets and tables are those of the
// changed font. Patched is for faults that a layout would not produce, such as a pointer past the
// end.
Bytes With(const std::function<void(PfmFont&)>& change) {
  PfmFont font = CleanFont();
  change(font);
  return Build(font);
}

// The clean font with bytes patched after it was laid out.
Bytes Patched(
    const std::function<void(Bytes&, const PfmLayout&)>& patch,
    const std::function<void(PfmFont&)>& change = [](PfmFont&) {}) {
  // The order matters: the change comes first, then Build, which fills in the layout, then the
  // patch, which can use the offsets the file really has.
  PfmFont font = CleanFont();
  change(font);
  PfmLayout layout;
  Bytes bytes = Build(font, &layout);
  patch(bytes, layout);
  return bytes;
}

// Cuts the clean font to size bytes. With state_size the new length is also written to dfSize, so
// that the row shows the shortness and not a disagreement about the size. That field takes bytes 2
// to 5, hence the least size of 6.
Bytes Truncated(std::size_t size, bool state_size) {  // NOLINT
  Bytes bytes = Build(CleanFont());
  bytes.resize(size);
  if (state_size && size >= 6) Put32(bytes, 2, static_cast<std::uint32_t>(size));
  return bytes;
}

constexpr std::uint32_t kExt = 117;  // the builder's PFMEXTENSION
// The EXTTEXTMETRIC comes right after the 30 bytes of the PFMEXTENSION, at 147; etmCapHeight, for
// one, is then expected at 147 + 14 = 161.
constexpr std::uint32_t kMetrics = kExt + 30;

// A variable-pitch font of another device than "PostScript", whose
// PFMEXTENSION is also where the default mode reads it, after the 225
// dfCharOffset entries; the pair table of the one after the header then
// points to `pairs`.
Bytes DefaultReadingAlso(std::uint32_t pairs, const std::function<void(PfmFont&)>& change) {
  // Passing kExt as pairs means that the pointer stays as it is, so both places hold a good
  // PFMEXTENSION. Any other value spoils the one after the header alone, which makes --font refuse
  // a file that the default mode still converts.
  return Patched(
      [pairs](Bytes& b, const PfmLayout&) {
        // 117 + 2 * 225 = 567, or 0x0237, the place that the messages of these rows name. There
        // are 225 entries because the 224 codes have one more after them.
        constexpr std::uint32_t kDefault = kExt + 2 * 225;
        // Copied before the pointer is changed, so the copy keeps the good one. The 30 bytes
        // replace whatever was laid out at that place.
        std::copy(b.begin() + kExt, b.begin() + kExt + 30, b.begin() + kDefault);
        if (pairs != kExt) Put32(b, kExt + 14, pairs);
      },
      change);
}

// A row passes when its finding stands in both forms of the report. Where a field alone could come
// up for several reasons, the message part decides, so keep it long enough to tell two rows of one
// field apart. Offsets are those of the header, as 0x65 for dfDevice, or are counted from kExt and
// kMetrics.
const Case kCases[] = {
    // The default mode's refusals.
    {"dfSize", [] { return With([](PfmFont& f) { f.size = 100; }); }, Severity::kError, "dfSize", 2,
     "dfSize says 100 bytes, but the file has"},
    {"empty", [] { return Bytes{}; }, Severity::kError, "dfSize", std::nullopt,
     "the file is empty"},
    {"too large", [] { return With([](PfmFont& f) { f.pad_to = 40000; }); }, Severity::kError,
     "file", std::nullopt, "the file is 40000 bytes; the conversions read at most 32768"},
    {"dfDevice", [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, 101, 90000); }); },
     Severity::kError, "dfDevice", 0x65, "dfDevice points to offset 90000, past the end"},
    {"dfFace",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, 105, 0x80000000); }); },
     Severity::kError, "dfFace", 0x69, "dfFace points to offset 2147483648, past the end"},
    {"dfPairKernTable",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 14, 60000); }); },
     Severity::kError, "dfPairKernTable", kExt + 14,
     "dfPairKernTable points to offset 60000, past the end of the file"},
    {"dfTrackKernTable",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 18, 60000); }); },
     Severity::kError, "dfTrackKernTable", kExt + 18, "(PFMEXTENSION at offset 117)"},
    {"dfDriverInfo",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 22, 60000); }); },
     Severity::kError, "dfDriverInfo", kExt + 22, "dfDriverInfo points to offset 60000"},
    {"pairs without metrics", [] { return With([](PfmFont& f) { f.metrics.reset(); }); },
     Severity::kError, "dfPairKernTable", kExt + 14,
     "but dfExtMetricsOffset is 0: there is no EXTTEXTMETRIC to count its entries"},
    {"tracks without metrics", [] { return With([](PfmFont& f) { f.metrics.reset(); }); },
     Severity::kError, "dfTrackKernTable", kExt + 18, "dfTrackKernTable points to offset"},
    // The file.
    {"dfSize a little off",
     [] {
       // Twenty bytes more than there are: near enough that the conversions go on, unlike the 100
       // of the first row, but a sign that the end is missing.
       return Patched([](Bytes& b, const PfmLayout&) {
         Put32(b, 2, static_cast<std::uint32_t>(b.size() + 20));
       });
     },
     Severity::kWarning, "dfSize", 2, "the conversions let that pass, but the file was cut"},
    {"dfSize a little small",
     [] {
       // The opposite case, twenty bytes fewer than there are. Nothing that dfSize counts is
       // missing, so this is a note where the row before is a warning.
       return Patched([](Bytes& b, const PfmLayout&) {
         Put32(b, 2, static_cast<std::uint32_t>(b.size() - 20));
       });
     },
     Severity::kNote, "dfSize", 2, "and the bytes past it are padding"},
    {"shorter than the header", [] { return Truncated(100, true); }, Severity::kWarning, "file",
     std::nullopt, "the file is 100 bytes, shorter than the 117-byte PFMHEADER"},
    {"a Type 1 font",
     [] {
       // These two bytes are where dfVersion stands. The rest of the file is still the clean font,
       // so what the row shows is decided by the start alone.
       return Patched([](Bytes& b, const PfmLayout&) {
         b[0] = 0x80;
         b[1] = 1;
       });
     },
     Severity::kWarning, "file", std::nullopt, "the file is a Type 1 font (PFB or PFA), not a PFM"},
    // The header's values.
    {"dfVersion", [] { return With([](PfmFont& f) { f.version = 0x0400; }); }, Severity::kWarning,
     "dfVersion", 0, "dfVersion is 0x0400"},
    {"dfItalic", [] { return With([](PfmFont& f) { f.italic = 2; }); }, Severity::kNote, "dfItalic",
     0x50, "dfItalic is 2, not 0 or 1"},
    {"dfStrikeout", [] { return With([](PfmFont& f) { f.strikeout = 255; }); }, Severity::kNote,
     "dfStrikeout", 0x52, "dfStrikeout is 255"},
    {"dfWeight 0", [] { return With([](PfmFont& f) { f.weight = 0; }); }, Severity::kWarning,
     "dfWeight", 0x53, "dfWeight is 0, outside the 1..1000 that Windows defines"},
    {"dfWeight 1001", [] { return With([](PfmFont& f) { f.weight = 1001; }); }, Severity::kWarning,
     "dfWeight", 0x53, "dfWeight is 1001"},
    {"dfCharset", [] { return With([](PfmFont& f) { f.charset = 200; }); }, Severity::kWarning,
     "dfCharset", 0x55, "dfCharset is 200, none of the character sets Windows defines"},
    {"dfFirstChar after dfLastChar",
     [] {
       // No code lies between 66 and 65, so the list of widths is set but empty; the 224 of the
       // clean font would belong to no code.
       return With([](PfmFont& f) {
         f.first_char = 0x42;
         f.last_char = 0x41;
         f.widths = std::vector<std::uint16_t>{};
       });
     },
     Severity::kWarning, "dfFirstChar", 0x5F,
     "dfFirstChar 66 (0x42) comes after dfLastChar 65 (0x41)"},
    {"dfMaxWidth", [] { return With([](PfmFont& f) { f.max_width = 1200; }); }, Severity::kWarning,
     "dfMaxWidth", 0x5D, "dfMaxWidth is 1200, but the widest character is 798"},
    {"fixed pitch, unequal widths",
     [] { return With([](PfmFont& f) { f.pitch_and_family = 0x30; }); }, Severity::kWarning,
     "dfPitchAndFamily", 0x5A,
     "the pitch says fixed (IsFixedPitch true in the AFM), but the widths take"},
    // Strings.
    {"dfCopyright without a 0",
     [] { return With([](PfmFont& f) { f.copyright = std::string(60, 'c'); }); }, Severity::kNote,
     "dfCopyright", 6, "dfCopyright has no 0 byte in its 60 bytes"},
    {"dfCopyright control byte",
     [] { return With([](PfmFont& f) { f.copyright = "Line\nbreak"; }); }, Severity::kNote,
     "dfCopyright", 10, "holds the control byte 0x0A"},
    {"control byte in a string", [] { return With([](PfmFont& f) { f.face = "Sam\x01ple"; }); },
     Severity::kWarning, "dfFace", std::nullopt,
     "dfFace \"Sam\\x01ple\" holds the control byte 0x01"},
    {"string of 300 bytes", [] { return With([](PfmFont& f) { f.face = std::string(300, 'F'); }); },
     Severity::kWarning, "dfFace", 0x69, "dfFace is 300 bytes long; the walks read the first 255"},
    {"empty string", [] { return With([](PfmFont& f) { f.driver_info = ""; }); },
     Severity::kWarning, "dfDriverInfo", kExt + 22, "is an empty string"},
    {"string at the end",
     [] {
       // An offset equal to the size points just after the last byte. That is the edge between the
       // two outcomes: here the string is empty and a warning is enough, while an offset beyond it
       // is the error of the dfFace row above.
       return Patched(
           [](Bytes& b, const PfmLayout&) { Put32(b, 105, static_cast<std::uint32_t>(b.size())); });
     },
     Severity::kWarning, "dfFace", 0x69, "the end of the file: the string is empty"},
    {"string without its 0",
     [] {
       // Without widths, pairs and tracks the file ends with the driver's string, so taking off
       // one byte takes off exactly its 0.
       PfmFont font = CleanFont();
       font.widths.reset();
       font.pairs.reset();
       font.tracks.reset();
       Bytes bytes = Build(font);
       bytes.pop_back();  // dfDriverInfo's 0, the last byte
       return bytes;
     },
     Severity::kWarning, "dfDriverInfo", kExt + 22, "runs to the end of the file without a 0 byte"},
    {"dfDriverInfo 0",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 22, 0); }); },
     Severity::kWarning, "dfDriverInfo", kExt + 22,
     "dfDriverInfo is 0: the PFM names no PostScript font"},
    {"Postscript", [] { return With([](PfmFont& f) { f.device = "Postscript"; }); },
     Severity::kWarning, "dfDevice", 0x65, "the device is \"Postscript\", not \"PostScript\""},
    {"Postscript, refused by the default mode",
     [] { return With([](PfmFont& f) { f.device = "Postscript"; }); }, Severity::kWarning,
     "dfDevice", 0x65,
     "so the default mode reads dfCharOffset entries after the header and the PFMEXTENSION at "
     "0x0237 after them, and refuses the file: dfPairKernTable points to offset"},
    {"Postscript, misread by the default mode",
     [] { return DefaultReadingAlso(kExt, [](PfmFont& f) { f.device = "Postscript"; }); },
     Severity::kWarning, "dfDevice", 0x65,
     "the PFMEXTENSION at 0x0237 after them, so its AFM takes other bytes for the metrics; --font "
     "FONT.pfb reads it as a PostScript font's"},
    {"Postscript, refused by --font",
     [] { return DefaultReadingAlso(60000, [](PfmFont& f) { f.device = "Postscript"; }); },
     Severity::kWarning, "dfPairKernTable", kExt + 14,
     "--font reads the PFMEXTENSION right after the header, as a PostScript font's, and refuses "
     "the file: dfPairKernTable points to offset 60000, past the end"},
    {"another device, refused by --font",
     [] { return DefaultReadingAlso(60000, [](PfmFont& f) { f.device = "PCL / HP LaserJet"; }); },
     Severity::kNote, "dfPairKernTable", kExt + 14, "; the default mode converts it"},
    {"strings into each other",
     [] { return Patched([](Bytes& b, const PfmLayout& l) { Put32(b, 105, l.device + 4); }); },
     Severity::kWarning, "dfFace", std::nullopt, "dfDevice \"PostScript\" (0x"},
    // The extension and the extended metrics.
    {"PFMEXTENSION past the end",
     [] {
       // Fixed pitch, so that no dfCharOffset entries are taken without the device.
       Bytes bytes = With([](PfmFont& f) { f.pitch_and_family = 0x20; });
       // 130 lies between 117, where the PFMEXTENSION starts, and 147, where it would end. The
       // size is written anew so that dfSize agrees with the shortened file.
       bytes.resize(130);
       Put32(bytes, 2, 130);
       return bytes;
     },
     Severity::kWarning, "PFMEXTENSION", kExt,
     "the PFMEXTENSION at 0x0075 runs past the end of the file (130 bytes)"},
    {"dfSizeFields", [] { return With([](PfmFont& f) { f.size_fields = 20; }); }, Severity::kNote,
     "dfSizeFields", kExt, "dfSizeFields is 20, not the PFMEXTENSION's 30 bytes"},
    {"dfSizeFields below FreeType's", [] { return With([](PfmFont& f) { f.size_fields = 17; }); },
     Severity::kWarning, "dfSizeFields", kExt,
     "dfSizeFields is 17, not the PFMEXTENSION's 30 bytes: FreeType takes it for no "
     "PFMEXTENSION"},
    {"no EXTTEXTMETRIC",
     [] {
       // The pairs and tracks go with the metrics: a kerning table with no EXTTEXTMETRIC to count
       // it is an error, as two rows above show, and this row is about the missing metrics alone.
       return With([](PfmFont& f) {
         f.metrics.reset();
         f.pairs.reset();
         f.tracks.reset();
       });
     },
     Severity::kWarning, "dfExtMetricsOffset", kExt + 2, "there is no EXTTEXTMETRIC"},
    {"EXTTEXTMETRIC low bits 0",
     [] {
       // 0x10000 is not 0, but its low 16 bits are, and those decide.
       return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 2, 0x10000); },
                      [](PfmFont& f) {
                        // Since the metrics count as absent, kerning tables left in place would
                        // make this a refusal.
                        f.pairs.reset();
                        f.tracks.reset();
                      });
     },
     Severity::kWarning, "dfExtMetricsOffset", kExt + 2,
     "whose low 16 bits are 0: taken as no EXTTEXTMETRIC"},
    {"EXTTEXTMETRIC past the end",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 2, 40000); }); },
     Severity::kWarning, "dfExtMetricsOffset", kExt + 2,
     "dfExtMetricsOffset points to offset 40000, past the end of the file"},
    {"EXTTEXTMETRIC running past the end",
     [] {
       // The metrics start inside the file, but only 10 of their 52 bytes are there. The row
       // before has a start that is already outside.
       return Patched([](Bytes& b, const PfmLayout&) {
         Put32(b, kExt + 2, static_cast<std::uint32_t>(b.size() - 10));
       });
     },
     Severity::kWarning, "dfExtMetricsOffset", kExt + 2, "runs past the end of the file"},
    {"etmSize", [] { return With([](PfmFont& f) { f.metrics->size = 0; }); }, Severity::kNote,
     "etmSize", kMetrics, "etmSize is 0, not the EXTTEXTMETRIC's 52 bytes"},
    {"etmMasterUnits", [] { return With([](PfmFont& f) { f.metrics->master_units = 2048; }); },
     Severity::kWarning, "etmMasterUnits", kMetrics + 12, "etmMasterUnits is 2048, not 1000"},
    {"CapHeight 0", [] { return With([](PfmFont& f) { f.metrics->cap_height = 0; }); },
     Severity::kNote, "etmCapHeight", kMetrics + 14, "etmCapHeight is 0: the AFM's CapHeight is 0"},
    {"XHeight 0", [] { return With([](PfmFont& f) { f.metrics->x_height = 0; }); }, Severity::kNote,
     "etmXHeight", kMetrics + 16, "the AFM's XHeight is 0"},
    {"Ascender 0", [] { return With([](PfmFont& f) { f.metrics->lower_case_ascent = 0; }); },
     Severity::kNote, "etmLowerCaseAscent", kMetrics + 18, "the AFM's Ascender is 0"},
    {"Descender 0", [] { return With([](PfmFont& f) { f.metrics->lower_case_descent = 0; }); },
     Severity::kNote, "etmLowerCaseDescent", kMetrics + 20, "the AFM's Descender is 0"},
    {"Descender's sign",
     [] { return With([](PfmFont& f) { f.metrics->lower_case_descent = -210; }); },
     Severity::kWarning, "etmLowerCaseDescent", kMetrics + 20, "Descender becomes 210, above it"},
    {"underline's sign",
     [] { return With([](PfmFont& f) { f.metrics->underline_offset = -100; }); },
     Severity::kWarning, "etmUnderlineOffset", kMetrics + 32,
     "UnderlinePosition becomes 100, above it"},
    {"etmKernPairs above 512",
     [] {
       // One more than the maximum. The pair is the same 513 times, so the report also speaks of
       // pairs kerned again; the row asks only that its own line be there.
       return With([](PfmFont& f) { f.pairs = std::vector<KernPairRecord>(513, {'A', 'V', -1}); });
     },
     Severity::kNote, "etmKernPairs", kMetrics + 48,
     "etmKernPairs is 513, above the documented maximum of 512"},
    {"etmKernTracks above 16",
     [] {
       // One more than the maximum, as with the pairs.
       return With([](PfmFont& f) {
         f.tracks = std::vector<KernTrackRecord>(17, {0, 6, 0, 72, 0});
       });
     },
     Severity::kNote, "etmKernTracks", kMetrics + 50,
     "etmKernTracks is 17, above the documented maximum of 16"},
    // The tables.
    {"no EXTENTTABLE", [] { return With([](PfmFont& f) { f.widths.reset(); }); },
     Severity::kWarning, "dfExtentTable", kExt + 6, "there is no EXTENTTABLE"},
    {"EXTENTTABLE past the end",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 6, 50000); }); },
     Severity::kWarning, "dfExtentTable", kExt + 6,
     "dfExtentTable points to offset 50000, past the end"},
    {"EXTENTTABLE running past the end",
     [] {
       // The range of codes still calls for 224 widths, 448 bytes, but the table has 100 of them,
       // 200 bytes. Reading the other 248 bytes would leave the file.
       return With([](PfmFont& f) {
         f.pairs.reset();
         f.tracks.reset();
         f.widths->resize(100);
       });
     },
     Severity::kWarning, "dfExtentTable", kExt + 6, "the EXTENTTABLE at 0x"},
    {"ORIGINTABLE past the end",
     [] { return Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 10, 50000); }); },
     Severity::kWarning, "dfOriginTable", kExt + 10,
     "dfOriginTable points to offset 50000, past the end"},
    {"ORIGINTABLE running past the end",
     [] {
       // Ten origins where the range of codes has 224, so the table ends long before the last
       // code.
       return With([](PfmFont& f) {
         f.pairs.reset();
         f.tracks.reset();
         f.origins = std::vector<std::uint16_t>(10, 0);
       });
     },
     Severity::kWarning, "dfOriginTable", kExt + 10, "the ORIGINTABLE at 0x"},
    {"tables into each other",
     [] {
       // The widths take 448 bytes, so a place 100 bytes into them is well inside, and the 8 bytes
       // of the two pairs overlap the widths.
       return Patched([](Bytes& b, const PfmLayout& l) { Put32(b, kExt + 14, l.widths + 100); });
     },
     Severity::kWarning, "PAIRKERNTABLE", std::nullopt, "EXTENTTABLE (0x"},
    {"pair count word", [] { return With([](PfmFont& f) { f.pair_count_word = true; }); },
     Severity::kNote, "PAIRKERNTABLE", std::nullopt,
     "the table starts with a word equal to etmKernPairs, 2, which FreeType and the default mode "
     "take for the count"},
    {"pair table's own count",
     [] {
       // Three pairs with a count word of 3 before them, while the metrics are made to say 2. The
       // two counts disagree, so how many pairs are read depends on which one a reader follows;
       // had they agreed, this would be the note of the row before.
       return With([](PfmFont& f) {
         f.tracks.reset();
         f.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}, {'V', 'A', -80}, {'T', 'o', -90}};
         f.pair_count_word = true;
         f.metrics->kern_pairs = 2;
       });
     },
     Severity::kWarning, "PAIRKERNTABLE", std::nullopt,
     "the table starts with its own count, 3, while etmKernPairs says 2"},
    {"etmKernPairs past the table",
     [] {
       // Fifty pairs of 4 bytes would take 200, and the table has 8. The track goes so that no
       // bytes of its table can pass for further pairs.
       return With([](PfmFont& f) {
         f.tracks.reset();
         f.metrics->kern_pairs = 50;
       });
     },
     Severity::kWarning, "etmKernPairs", kMetrics + 48,
     "etmKernPairs says 50 pairs, but only 2 fit"},
    {"etmKernPairs 0", [] { return With([](PfmFont& f) { f.metrics->kern_pairs = 0; }); },
     Severity::kWarning, "dfPairKernTable", kExt + 14,
     "but etmKernPairs is 0: the default mode reads no pair, while FreeType reads the 22081 that "
     "the table's first word counts"},
    {"an empty pair table",
     [] {
       // The count word makes the difference to the row before. There the table begins with the
       // pair itself, whose codes 0x41 and 0x56 read as a little-endian word are 0x5641, or 22081.
       // Here the first word is a true 0, so all readers agree that there is no pair, and a note
       // is enough.
       return With([](PfmFont& f) {
         f.pairs = std::vector<KernPairRecord>{};
         f.pair_count_word = true;
       });
     },
     Severity::kNote, "dfPairKernTable", kExt + 14, "but etmKernPairs is 0: no pair is read"},
    {"an em of kerning",
     [] {
       // Exactly one em of 1000 units, the smallest amount that the check objects to.
       return With([](PfmFont& f) { f.pairs = std::vector<KernPairRecord>{{'A', 'V', 1000}}; });
     },
     Severity::kWarning, "KernPair[0000]", std::nullopt, "kerns by 1000, an em or more"},
    {"the same pair twice",
     [] {
       // The amounts differ, yet it is the codes that make a pair the same. The finding falls on
       // the second record, number 1, and not on the one it repeats.
       return With([](PfmFont& f) {
         f.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}, {'A', 'V', -70}};
       });
     },
     Severity::kWarning, "KernPair[0001]", std::nullopt,
     "the pair of codes 65 (0x41) and 86 (0x56) is kerned again"},
    {"a pair table past 64 KiB",
     [] {
       // Shows that offsets of records are kept whole. 0x10010 is past 65535, and in 16 bits it
       // would come out as 0x0010. The second pair is 4 bytes further on, so the finding is
       // expected at 0x10014, with the first pair named at 0x10010.
       return Patched(
           [](Bytes& b, const PfmLayout& layout) {
             constexpr std::uint32_t kFar = 0x10010;
             // The 8 bytes of the two pairs, copied out before resize, which may move the vector's
             // storage.
             const Bytes table(b.begin() + layout.pairs, b.begin() + layout.pairs + 8);
             b.resize(kFar);
             b.insert(b.end(), table.begin(), table.end());
             Put32(b, kExt + 14, kFar);
             // The file has grown by more than 64 KiB, so its stated size is brought up to date as
             // the last step.
             Put32(b, 2, static_cast<std::uint32_t>(b.size()));
           },
           [](PfmFont& f) {
             f.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}, {'A', 'V', -70}};
           });
     },
     Severity::kWarning, "KernPair[0001]", 0x10014, "is kerned again (first at 0x10010)"},
    {"a code outside the widths",
     [] {
       // Code 16 lies below the first code, 32, so there is no width for it; the other code of the
       // pair is in range.
       return With([](PfmFont& f) { f.pairs = std::vector<KernPairRecord>{{0x10, 'V', -80}}; });
     },
     Severity::kWarning, "KernPair[0000]", std::nullopt,
     "names code 16 (0x10), outside dfFirstChar..dfLastChar (32..255)"},
    {"records left out",
     [] {
       // Thirty pairs that all kern too much, of which 20 are listed. The line for the other 10
       // stands at the 21st record, number 20, which the field name gives in hex as 0014.
       return With([](PfmFont& f) {
         f.pairs = std::vector<KernPairRecord>(30, {'A', 'V', -80});
         // Makes the pairs differ, so that none is reported as a repetition: i = 0 to 25 gives A
         // with a to z, and 26 to 29 gives B with a to d.
         for (std::size_t i = 0; i < 30; ++i)
           (*f.pairs)[i].second = static_cast<std::uint8_t>('a' + i % 26),
           (*f.pairs)[i].first = static_cast<std::uint8_t>('A' + i / 26),
           (*f.pairs)[i].amount = 2000;
       });
     },
     Severity::kWarning, "KernPair[0014]", std::nullopt,
     "10 more kerning amounts of an em or more from here on are not listed"},
    {"etmKernTracks 0", [] { return With([](PfmFont& f) { f.metrics->kern_tracks = 0; }); },
     Severity::kNote, "dfTrackKernTable", kExt + 18, "but etmKernTracks is 0: no track is read"},
    {"track count word", [] { return With([](PfmFont& f) { f.track_count_word = true; }); },
     Severity::kNote, "TRACKKERNTABLE", std::nullopt,
     "the table starts with a word equal to etmKernTracks, 1"},
    {"etmKernTracks past the table",
     [] { return With([](PfmFont& f) { f.metrics->kern_tracks = 3; }); }, Severity::kWarning,
     "etmKernTracks", kMetrics + 50, "etmKernTracks says 3 tracks, but only 1 fit"},
};

// Takes each row through three views of the same bytes: the text report, the JSON report, and the
// conversions themselves. The last one ties the check to the program, since an error has to mean
// that neither mode converts the file.
TEST(CheckTest, EachCheckInTextAndJson) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FileReport report = Check(c.bytes());
    const std::string severity = c.severity == Severity::kError     ? "error"
                                 : c.severity == Severity::kWarning ? "warning"
                                                                    : "note";

    // The text: one line with the place, the severity, the field and the message.
    const std::string text = Text(report);
    // For instance "font.pfm:0002: error: dfSize: ". For a row without an offset the dash merely
    // fills the place in the message of a failed test; the loop does not compare it.
    const std::string prefix = "font.pfm:" + (c.offset ? OffsetText(c.offset) : std::string("-")) +
                               ": " + severity + ": " + c.field + ": ";
    bool line_found = false;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      // With an offset the line must begin with the whole prefix. Without one it is enough that
      // the severity and the field stand in it, wherever the finding is placed. The message part
      // must be in that same line in both cases.
      if ((c.offset || line.find(": " + severity + ": " + c.field + ": ") != std::string::npos) &&
          (!c.offset || line.starts_with(prefix)) && line.find(c.message) != std::string::npos) {
        line_found = true;
      }
    }
    EXPECT_TRUE(line_found) << "no line " << prefix << "..." << c.message << " in\n" << text;
    // The number and its word are worked out from the report, as "1 error, " or "0 errors, ". The
    // newline put before it below says that at least one finding stands above the summary.
    const std::string summary = "font.pfm: " + std::to_string(report.Count(Severity::kError)) +
                                (report.Count(Severity::kError) == 1 ? " error, " : " errors, ");
    EXPECT_THAT(text, HasSubstr("\n" + summary));
    EXPECT_TRUE(text.ends_with(" notes\n") || text.ends_with(" note\n"));

    // The JSON: the same finding, and every finding of the text.
    const std::optional<Json> json = ParseJson(JsonText(report));
    ASSERT_TRUE(json) << JsonText(report);
    const Json& file = json->array().at(0);
    EXPECT_EQ(file["errors"].number(), static_cast<std::int64_t>(report.Count(Severity::kError)));
    const JsonArray& findings = file["findings"].array();
    // Both forms were asked for the notes, so neither may leave out a finding that the other
    // shows.
    EXPECT_EQ(findings.size(), report.findings.size());
    bool json_found = false;
    for (const Json& finding : findings) {
      // The null test has to come before number(), which throws for a finding without a place.
      if (finding["severity"].text() == severity && finding["field"].text() == c.field &&
          finding["message"].text().find(c.message) != std::string::npos &&
          (!c.offset ||
           (!finding["offset"].is_null() && finding["offset"].number() == *c.offset))) {
        json_found = true;
        EXPECT_NO_THROW(finding["values"]);
      }
    }
    EXPECT_TRUE(json_found) << JsonText(report);
    // Errors are exactly what both modes refuse.
    const std::optional<bool> font_refuses = FontModeRefuses(c.bytes());
    // A fixture larger than the conversions' capacity is not compared, and neither is any in a
    // build that cannot answer for --font. The second operand asks whether there is an answer; the
    // answer itself is read below.
    if (c.bytes().size() <= PfmImage::kCapacity && font_refuses) {
      // Errors if and only if both modes refuse. The "Postscript" row shows why both are asked:
      // the default mode refuses that file, --font does not, and so it has to come out as a
      // warning with no error.
      EXPECT_EQ(report.Count(Severity::kError) != 0,
                !ConvertBytes(c.bytes(), false).complete && *font_refuses);
    }
  }
}

// dfInternalLeading against dfPixHeight less the em: etmMasterUnits, or
// 1000 without an EXTTEXTMETRIC or with units that are no size.
TEST(CheckTest, InternalLeadingAgainstPixHeightLessTheEm) {
  // The leading that agrees is dfPixHeight minus the em: 1196 - 1000 = 196 and 2248 - 2048 = 200
  // pass. A leading of 1248 would fit 2248 with an em of 1000, but the units say 2048, so it is
  // reported. Units of 0 fall back to 1000, as 1100 - 1000 = 100 shows.
  const struct {
    const char* name;
    std::uint16_t pix_height, internal_leading;
    std::optional<std::int16_t> master_units;  // none: no EXTTEXTMETRIC
    std::string message;                       // empty: no finding
  } cases[] = {
      {"consistent at 1000", 1196, 196, 1000, ""},
      {"the AMS fonts' kind", 1000, 112, 1000,
       "dfInternalLeading is 112, but dfPixHeight 1000 less the em of 1000 is 0: the OpenType "
       "font follows dfAscent and dfPixHeight, which fix the line height"},
      {"consistent in master units", 2248, 200, 2048, ""},
      {"consistent at 1000 only", 2248, 1248, 2048, "less the em of 2048 is 200"},
      {"units of 0", 1100, 0, 0, "dfPixHeight 1100 less the em of 1000 is 100"},
      {"below the em", 900, 0, 1000, "dfPixHeight 900 less the em of 1000 is -100"},
      {"no EXTTEXTMETRIC", 1100, 100, std::nullopt, ""},
      {"no EXTTEXTMETRIC, inconsistent", 1100, 0, std::nullopt, "less the em of 1000 is 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileReport report = Check(With([&](PfmFont& f) {
      f.pix_height = c.pix_height;
      f.internal_leading = c.internal_leading;
      if (c.master_units) {
        f.metrics->master_units = *c.master_units;
      } else {
        // Pairs and tracks need the metrics for their counts and would be errors without them, so
        // all three go together.
        f.metrics.reset();
        f.pairs.reset();
        f.tracks.reset();
      }
    }));
    const auto found =
        std::find_if(report.findings.begin(), report.findings.end(),
                     [](const Finding& f) { return f.field == "dfInternalLeading"; });
    // An empty message is a row that must stay silent. It cannot simply go through the checks
    // below, because every string contains the empty one.
    if (c.message.empty()) {
      EXPECT_EQ(found, report.findings.end()) << Text(report);
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines look through the iterator, which must not
    // be the end.
    ASSERT_NE(found, report.findings.end()) << Text(report);
    EXPECT_EQ(found->severity, Severity::kNote);
    EXPECT_EQ(found->offset, 0x4Cu);
    EXPECT_THAT(found->message, HasSubstr(c.message));
    EXPECT_EQ(found->values.size(), 3u);
  }
}

// The two forms of a report, byte for byte, for a font with faults of
// every kind: a refusal, a value, a string, a table.
TEST(CheckTest, ReportsAsTheyAreWritten) {
  // The faults sit far apart: the track pointer past the end is the refusal, the weight of 0 the
  // value, the tab in the face name the string. The added pair repeats the codes of the first and
  // also kerns by more than an em.
  Bytes bytes = Patched([](Bytes& b, const PfmLayout&) { Put32(b, kExt + 18, 9000); },
                        [](PfmFont& f) {
                          f.weight = 0;
                          f.face = "Tab\there";
                          f.pairs->push_back({'A', 'V', -1200});
                        });
  const FileReport report = Check(bytes);
  // Compared with stored files, so a change in the wording or order of findings shows here and has
  // to be made in both stored forms.
  ExpectGolden(Text(report), "check_report.txt");
  ExpectGolden(JsonText(report), "check_report.json");
  // The stored JSON could itself be malformed and still match, so the strict reader has a look at
  // it too.
  EXPECT_TRUE(ParseJson(JsonText(report)));
}

// Several faults at once, each with its place, where the default mode stops
// at the first.
TEST(CheckTest, EveryRefusalNotOnlyTheFirst) {
  // Three refusals at 2, 105 and 135. The report must name them in the order of their places, the
  // last at 117 + 18, or 0x87.
  Bytes bytes = Patched([](Bytes& b, const PfmLayout&) {
    Put32(b, 2, 5);
    Put32(b, 105, 70000);
    Put32(b, kExt + 18, 70000);
  });
  const FileReport report = Check(bytes);
  std::vector<std::string> errors;
  for (const Finding& finding : report.findings) {
    if (finding.severity == Severity::kError)
      errors.push_back(OffsetText(finding.offset) + " " + finding.field);
  }
  EXPECT_THAT(errors,
              ::testing::ElementsAre("0002 dfSize", "0069 dfFace", "0087 dfTrackKernTable"));
  // The default mode gives one reason and stops, and it must be word for word the first finding,
  // which is the dfSize one. The name before it is the one that ConvertBytes uses when it is given
  // none.
  EXPECT_EQ(ConvertBytes(bytes, false).reasons,
            std::vector<std::string>{"font.PFM: " + report.findings[0].message});
}

// A font given as the PFM gets the one finding that says so, an error when
// both modes refuse it and a warning when they do not.
TEST(CheckTest, ATypeOneFontGetsOneFindingOnly) {
  // The dfDevice pointer is spoiled in both variants and is enough for both modes to refuse;
  // refused adds a bad dfSize to it. Neither may get a finding of its own, since the values of a
  // header mean nothing in a file that is no PFM.
  const auto pfb = [](bool refused) {
    return Patched([refused](Bytes& b, const PfmLayout&) {
      b[0] = 0x80;
      b[1] = 1;
      if (refused) Put32(b, 2, 5);
      Put32(b, 101, 0x7FFFFFFF);  // dfDevice far past the end as well
    });
  };
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    const FileReport report = Check(pfb(refused));
    ASSERT_EQ(report.findings.size(), 1u) << Text(report);
    EXPECT_EQ(report.findings[0].severity, Severity::kError);
    EXPECT_EQ(report.findings[0].field, "file");
  }
  // A header that both modes take: only the kind of file is wrong.
  const FileReport report = Check(Patched([](Bytes& b, const PfmLayout&) {
    b[0] = 0x80;
    b[1] = 1;
  }));
  ASSERT_EQ(report.findings.size(), 1u) << Text(report);
  EXPECT_EQ(report.findings[0].severity, Severity::kWarning);
}

// Each kind is listed up to 20 times where it first occurs, and its one
// more line counts what was left out of the list; the summary counts every
// finding, listed or not.
TEST(CheckTest, EachKindIsCappedByWhatWasListed) {
  // Findings keep a pointer to their kind, and kinds are told apart by that address, so these are
  // static and outlive the report's use of them. The plural is the word that the "more" line is
  // made with.
  static constexpr FindingKind kMany{Severity::kWarning, "manies", ""};
  static constexpr FindingKind kFew{Severity::kWarning, "fews", ""};
  static constexpr FindingKind kQuiet{Severity::kNote, "quiets", ""};
  static constexpr FindingKind kWalked{Severity::kWarning, "walkeds", ""};
  FileReport report;
  report.file = "x.pfm";
  for (std::uint32_t i = 0; i < 25; ++i) {
    // Added from the highest offset down, 100 to 76, so the cut is right only if the findings are
    // sorted first: 76 to 95 are listed, and the rest begins at 96, which is 0x60.
    report.findings.push_back({100 - i, "many", kMany.severity, "m", {}, &kMany});
    report.findings.push_back({200 + i, "quiet", kQuiet.severity, "q", {}, &kQuiet});
    // Three stay under the limit, so this kind gets no further line. They have no place either,
    // which the sorting has to cope with.
    if (i < 3) report.findings.push_back({std::nullopt, "few", kFew.severity, "f", {}, &kFew});
    // As the record walks add them: made only while the kind is wanted.
    if (report.Wanted(kWalked, 300 + i, [] { return std::string("walked"); })) {
      report.findings.push_back({300 + i, "walked", kWalked.severity, "w", {}, &kWalked});
    }
  }
  report.Finish();
  std::map<std::string, std::size_t> listed;
  std::vector<std::string> more;
  for (const Finding& finding : report.findings) {
    // left_out is 0 for an ordinary finding. In the line that stands for the rest it is their
    // number, 5 for each of the three long kinds.
    if (finding.left_out == 0) {
      ++listed[finding.field];
    } else {
      more.push_back(OffsetText(finding.offset) + " " + finding.message);
    }
  }
  EXPECT_EQ(listed, (std::map<std::string, std::size_t>{
                        {"few", 3}, {"many", 20}, {"quiet", 20}, {"walked", 20}}));
  // Sorted first: the 20 lowest offsets are listed, the 21st is where the
  // rest begins; the walked kind's first 20 in the walk.
  EXPECT_THAT(more, ::testing::ElementsAre("0060 5 more manies from here on are not listed",
                                           "00DC 5 more quiets from here on are not listed",
                                           "0140 5 more walkeds from here on are not listed"));
  // 25 of many, 3 of few and 25 of walked make 53. The walked ones count in full although 5 of
  // them were never added as findings.
  EXPECT_EQ(report.Count(Severity::kWarning), 53u);
  EXPECT_EQ(report.Count(Severity::kNote), 25u);
  EXPECT_THAT(Text(report), HasSubstr("\nx.pfm: 0 errors, 53 warnings, 25 notes\n"));
}

// The notes are counted always and listed only when asked for, in both
// forms.
TEST(CheckTest, NotesAreListedOnlyWhenAsked) {
  // An etmSize of 0 gives a note and nothing else, so the summary can be checked whole.
  const FileReport report = Check(With([](PfmFont& f) { f.metrics->size = 0; }));
  for (bool notes : {false, true}) {
    Sink text, json;
    WriteTextReport(std::span(&report, 1), notes, text);
    WriteJsonReport(std::span(&report, 1), notes, json);
    // The line is there exactly when notes is true; comparing with the flag covers both rounds of
    // the loop.
    EXPECT_EQ(text.contents().find(": note: etmSize: ") != std::string::npos, notes);
    EXPECT_THAT(text.contents(), HasSubstr("font.pfm: 0 errors, 0 warnings, 1 note\n"));
    const std::optional<Json> document = ParseJson(json.contents());
    ASSERT_TRUE(document);
    const Json& file = document->array().at(0);
    // The count stays 1 even in the round where the list of findings is empty, so a reader of the
    // JSON can tell that something was held back.
    EXPECT_EQ(file["notes"].number(), 1);
    EXPECT_EQ(file["findings"].array().size(), notes ? 1u : 0u);
  }
}

// Control characters of a file name reach neither the terminal nor a
// script that reads the lines: escaped in the text, as ls -b shows them;
// the JSON keeps its own escapes.
TEST(CheckTest, ControlBytesOfANameAreEscapedInTheText) {
  FileReport report = Check(With([](PfmFont& f) { f.weight = 0; }));
  // A name made to look like report output: an escape sequence, a newline followed by a false
  // error line, a C1 control in its two UTF-8 bytes, a DEL, and a backslash, which stays as it is.
  report.file = "a\x1B[2Jb\nfont.pfm:0002: error: c\xC2\x9B\x7F\\d.pfm";
  const std::string text = Text(report);
  const std::string shown = "a\\x1B[2Jb\\nfont.pfm:0002: error: c\\xC2\\x9B\\x7F\\d.pfm";
  EXPECT_THAT(text, HasSubstr(shown + ":0053: warning: dfWeight: "));
  EXPECT_THAT(text, HasSubstr("\n" + shown + ": 0 errors, 1 warning, 0 notes\n"));
  // One newline for the finding and one for the summary; a third would be the one in the name.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  const std::optional<Json> json = ParseJson(JsonText(report));
  ASSERT_TRUE(json);
  // The reader undoes the JSON escapes, so the name has to come back byte for byte. As the reader
  // refuses raw control bytes, this also shows that the writer escaped them.
  EXPECT_EQ(json->array()[0]["file"].text(), report.file);
}

// Bytes of the file are Latin-1 characters in both forms, and a control
// byte never breaks a line.
TEST(CheckTest, FileBytesAreLatin1InUtf8) {
  const FileReport report = Check(With([](PfmFont& f) { f.face = "Caf\xE9\n"; }));
  const std::string text = Text(report);
  // The byte 0xE9 becomes the two bytes C3 A9. The newline is shown as \x0A, the form used for
  // strings of the file, whereas a newline in a file name is shown as \n.
  EXPECT_THAT(text, HasSubstr("dfFace \"Caf\xC3\xA9\\x0A\" holds the control byte 0x0A"));
  const std::optional<Json> json = ParseJson(JsonText(report));
  ASSERT_TRUE(json);
  bool found = false;
  for (const Json& finding : json->array()[0]["findings"].array()) {
    if (finding["field"].text() != "dfFace") continue;
    found = true;
    // In the JSON the value is the real string: once the escape is undone it ends in a newline and
    // not in a written-out code.
    EXPECT_EQ(finding["values"]["dfFace"].text(), "Caf\xC3\xA9\n");
  }
  EXPECT_TRUE(found);
}

// A file name that only looks like UTF-8 (an overlong form, a surrogate, a
// code point past U+10FFFF) is shown as Latin-1, so the JSON stays UTF-8.
TEST(CheckTest, FileNamesNotInUtf8AreLatin1) {
  // The text shows the C1 controls among them escaped, as it does in UTF-8.
  const struct {
    // name is what the file is called, shown what the JSON holds, and text what the text report
    // prints. In the surrogate row ED becomes C3 AD and A0 becomes C2 A0 in both, but 80 is a C1
    // control, so the JSON has C2 80 and the text has \x80.
    std::string name, shown, text;
  } cases[] = {
      {"caf\xC3\xA9.pfm", "caf\xC3\xA9.pfm", "caf\xC3\xA9.pfm"},
      {"a\xC0\xAF.pfm", "a\xC3\x80\xC2\xAF.pfm", "a\xC3\x80\xC2\xAF.pfm"},
      {"a\xED\xA0\x80.pfm", "a\xC3\xAD\xC2\xA0\xC2\x80.pfm", "a\xC3\xAD\xC2\xA0\\x80.pfm"},
      {"a\xF4\x90\x80\x80.pfm", "a\xC3\xB4\xC2\x90\xC2\x80\xC2\x80.pfm",
       "a\xC3\xB4\\x90\\x80\\x80.pfm"},
      {"a\xE0\x80\x80.pfm", "a\xC3\xA0\xC2\x80\xC2\x80.pfm", "a\xC3\xA0\\x80\\x80.pfm"},
  };
  for (const auto& c : cases) {
    FileReport report = Check(Build(CleanFont()));
    report.file = c.name;
    EXPECT_EQ(Text(report), c.text + ": 0 errors, 0 warnings, 0 notes\n") << c.shown;
    const std::optional<Json> json = ParseJson(JsonText(report));
    ASSERT_TRUE(json) << c.shown;
    EXPECT_EQ(json->array()[0]["file"].text(), c.shown);
  }
}

// The whole program: the command line, the streams and the exit status.
class CheckModeTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, which therefore starts with a fresh directory of its
  // own. The last test of the table below lists the files by name, so a file added here has to be
  // added there.
  void SetUp() override {
    dir_ = TempDir();
    WriteFile(dir_ + "/good.pfm", Build(CleanFont()));
    WriteFile(dir_ + "/bad.pfm", With([](PfmFont& f) { f.size = 100; }));
    WriteFile(dir_ + "/-x.pfm", Build(CleanFont()));
    // Refused by the default mode alone, and noted for a full dfCopyright.
    WriteFile(dir_ + "/ams.pfm", With([](PfmFont& f) {
                f.device = "Postscript";
                f.copyright = std::string(60, 'c');
              }));
    // Past what the mode reads; sparse, so it costs no disk.
    WriteFile(dir_ + "/huge.pfm", {});
    // 2u << 20 is 2097152 bytes, twice the 1048576 that the program says it can hold.
    fs::resize_file(FsPath(dir_ + "/huge.pfm"), 2u << 20);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// Runs the built program itself, so option parsing, file lookup and exit status are tested
// together with the check. With --check the status is 0 without errors, 1 with errors, and 2 for a
// file not read or a wrong command line. Using --json or --notes without --check ends with 1.
TEST_F(CheckModeTest, ExitStatusAndStreams) {
  struct Run {
    std::vector<std::string> arguments;
    // The name of a file in the test's directory that is fed to standard input; empty for the
    // default input.
    std::string standard_input;
    int status;
    // An empty part is found in any output, so the rows that leave it empty check the status and
    // the error stream alone.
    std::string standard_output;  // a part of it
    std::string standard_error;   // all of it
  };
  // Where names differ by case, NAME.pfm is tried after NAME.PFM.
  const bool fallback = FileNamesAreCaseSensitive();
  // A name without an extension gets .PFM, and .pfm after that where case matters. This is why
  // "good" is reported under either name, and why --json, taken as a file name after "--", gives
  // two messages on such a system and one elsewhere.
  const Run runs[] = {
      {{"--check", "good.pfm"}, "", 0, "good.pfm: 0 errors, 0 warnings, 0 notes\n", ""},
      {{"--check", "good"},
       "",
       0,
       std::string(fallback ? "good.pfm" : "good.PFM") + ": 0 errors, 0 warnings, 0 notes\n",
       ""},
      {{"--check", "bad.pfm"}, "", 1, "bad.pfm:0002: error: dfSize: dfSize says 100 bytes", ""},
      // Several files: each summary at the end, in order; the worst status.
      {{"good.pfm", "--check", "bad.pfm"},
       "",
       1,
       "good.pfm: 0 errors, 0 warnings, 0 notes\nbad.pfm: 1 error, 0 warnings, 0 notes\n",
       ""},
      {{"--check", "good.pfm", "missing.pfm", "bad.pfm"},
       "",
       2,
       "missing.pfm: not read\nbad.pfm: 1 error",
       "kelmetra: can not open missing.pfm: No such file or directory\n"},
      // No short switches: "-x.pfm" is a file, and so is anything after "--".
      {{"--check", "-x.pfm"}, "", 0, "-x.pfm: 0 errors, 0 warnings, 0 notes\n", ""},
      {{"--check", "huge.pfm"},
       "",
       2,
       "huge.pfm: not read\n",
       "kelmetra: huge.pfm is 2097152 bytes; at most 1048576 fit\n"},
      {{"--check", "--", "--json"},
       "",
       2,
       "--json.PFM: not read\n",
       std::string("kelmetra: can not open --json.PFM: No such file or directory\n") +
           (fallback ? "kelmetra: can not open --json.pfm: No such file or directory\n" : "")},
      {{"--check"}, "bad.pfm", 1, "standard input:0002: error: dfSize", ""},
      {{"--check", "--json", "good.pfm"},
       "",
       0,
       "[\n  {\"file\": \"good.pfm\", \"read\": true",
       ""},
      {{"--check", "--quiet", "good.pfm"},
       "",
       2,
       "",
       "kelmetra: '--quiet' does not combine with --check, which takes --json, --notes, --font and "
       "-- (see 'kelmetra --help')\n"},
      {{"--check", "--frobnicate"},
       "",
       2,
       "",
       "kelmetra: unknown option '--frobnicate' (see 'kelmetra --help')\n"},
      {{"--check", "--font", "x.pfb", "good.pfm", "bad.pfm"},
       "",
       2,
       "",
       "kelmetra: --check --font compares one PFM file with the font, not 2 (see 'kelmetra "
       "--help')\n"},
      {{"--json", "good.pfm"},
       "",
       1,
       "",
       "kelmetra: --json is for the report of --check (see 'kelmetra --help')\n"},
      // What only the default mode refuses is a warning: exit 0.
      {{"--check", "ams.pfm"}, "", 0, "ams.pfm: 0 errors, 1 warning, 1 note\n", ""},
      {{"--check", "--notes", "ams.pfm"},
       "",
       0,
       "ams.pfm:0006: note: dfCopyright: dfCopyright has no 0 byte",
       ""},
      {{"--notes", "good.pfm"},
       "",
       1,
       "",
       "kelmetra: --notes is for the report of --check (see 'kelmetra --help')\n"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    ProcessSetup setup;
    if (!run.standard_input.empty()) setup.standard_input_file = dir_ + "/" + run.standard_input;
    // Run inside the directory, so the arguments and the names in the output are bare file names.
    const ProcessResult result = RunProgram(run.arguments, dir_, setup);
    EXPECT_EQ(result.status, run.status);
    EXPECT_THAT(result.standard_output, HasSubstr(run.standard_output));
    EXPECT_EQ(result.standard_error, run.standard_error);
  }
  // Nothing but the report: no file appears.
  std::set<std::string> names;
  // Collected in a set because a directory is listed in no fixed order.
  for (const auto& entry : fs::directory_iterator(dir_))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"-x.pfm", "ams.pfm", "bad.pfm", "good.pfm", "huge.pfm"}));
}

// A file that cannot be opened must not break the document: it has its own entry, in the order of
// the arguments, with read false and a reason in place of findings. The status is still 2, the
// worst of the three files.
TEST_F(CheckModeTest, JsonOfSeveralFilesIsOneDocument) {
  const ProcessResult result =
      RunProgram({"--check", "--json", "good.pfm", "bad.pfm", "nope.pfm"}, dir_);
  EXPECT_EQ(result.status, 2);
  const std::optional<Json> json = ParseJson(result.standard_output);
  ASSERT_TRUE(json) << result.standard_output;
  const JsonArray& files = json->array();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1]["findings"].array()[0]["offset"].number(), 2);
  EXPECT_EQ(files[1]["findings"].array()[0]["values"]["dfSize"].number(), 100);
  // Json has no accessor for a bool, so the variant is read directly; it throws if "read" is of
  // another kind.
  EXPECT_FALSE(std::get<bool>(files[2]["read"].value));
  EXPECT_THAT(files[2]["reason"].text(), HasSubstr("can not open nope.pfm"));
}

#ifndef _WIN32
// /dev/full refuses each write as a full disk would. good.pfm has no errors and would end with 0,
// so the 2 can only come from the failed output.
TEST_F(CheckModeTest, AReportThatCannotBeWrittenIsExitTwo) {
  ProcessSetup setup;
  setup.standard_output_path = "/dev/full";
  const ProcessResult result = RunProgram({"--check", "good.pfm"}, dir_, setup);
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.standard_error, HasSubstr("can not write to standard output"));
}
#endif

// Real files, when the corpus is there.
std::vector<fs::path> CorpusPfms() {
  std::vector<fs::path> files;
  const fs::path dir(CorpusDir());
  // Without a corpus the list is empty, and the caller decides whether to skip.
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() == ".pfm") files.push_back(entry.path());
  }
  // Directories are walked in no fixed order; sorting makes one run like the next.
  std::sort(files.begin(), files.end());
  return files;
}

Bytes FileBytes(const fs::path& path) {
  const std::string text = ReadFile(path.string());
  // The two iterators make a vector of the characters, each converted to an unsigned byte.
  return {text.begin(), text.end()};
}

// The severity and field must match whole, the message in part. The offset is not looked at, so
// use this where the place is not the point.
bool HasFinding(const FileReport& report, Severity severity, const std::string& field,
                const std::string& part) {
  return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
    return f.severity == severity && f.field == field && f.message.find(part) != std::string::npos;
  });
}

// Errors where both modes refuse the file, with the default mode's reason
// among them.
TEST(CheckCorpusTest, ErrorsAreWhatBothModesRefuse) {
  const std::vector<fs::path> files = CorpusPfms();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() << " (set KELMETRA_CORPUS)";
  // An empty input serves as the question here: the test is whether there is an answer at all, not
  // what it says. Past this line the result of FontModeRefuses can be read without asking again.
  if (!FontModeRefuses({})) GTEST_SKIP() << "this build has no --font to tell its refusals";
  std::size_t refused = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const Bytes bytes = FileBytes(file);
    const FileReport report = Check(bytes);
    const Conversion conversion = ConvertBytes(bytes, false, "font.pfm");
    // One mode that converts the file is enough for it to have no error; what the other mode finds
    // wrong may still be a warning.
    if (conversion.complete || !*FontModeRefuses(bytes)) {
      EXPECT_EQ(report.Count(Severity::kError), 0u) << Text(report);
      continue;
    }
    ++refused;
    ASSERT_FALSE(conversion.reasons.empty());
    // The reason begins with the file name, whereas a report line has the place and field between
    // the name and the message. Without the name the rest can be looked for as it stands.
    const std::string reason = conversion.reasons.front().substr(std::string("font.pfm: ").size());
    EXPECT_THAT(Text(report), HasSubstr(reason));
    EXPECT_NE(report.Count(Severity::kError), 0u);
  }
  // Keeps the test from passing merely because no file was refused.
  EXPECT_EQ(refused, 3u);  // the xypic files
}

// The counts by folder: the maker fonts clean but for notes, the AMS fonts
// the one warning that names --font, a font given as a PFM one finding,
// and the faults of the more/ fonts kept.
TEST(CheckCorpusTest, WhatTheRealFilesShow) {
  const fs::path corpus(CorpusDir());
  if (!fs::is_directory(corpus / "xypic")) GTEST_SKIP() << "no corpus at " << corpus;
  std::map<std::string, std::size_t> files;
  // Counts files and not findings, by folder, where the leading does not agree with an em of 1000.
  std::map<std::string, std::size_t> inconsistent_leading;
  for (const fs::path& file : CorpusPfms()) {
    // The folder right above the file decides which expectations apply. Files in a folder not
    // named below are still counted, and some of them are looked at one by one after the loop.
    const std::string folder = file.parent_path().filename().string();
    SCOPED_TRACE(file.string());
    const FileReport report = Check(FileBytes(file));
    ++files[folder];
    if (HasFinding(report, Severity::kNote, "dfInternalLeading", "less the em of 1000")) {
      ++inconsistent_leading[folder];
    }
    if (folder == "urw") {
      EXPECT_EQ(report.Count(Severity::kError) + report.Count(Severity::kWarning), 0u)
          << Text(report);
    } else if (folder == "ams-cm") {
      EXPECT_EQ(report.Count(Severity::kError), 0u);
      // ASSERT, so that a font with another number of warnings shows its report once and not again
      // for each check that follows.
      ASSERT_EQ(report.Count(Severity::kWarning), 1u) << Text(report);
      EXPECT_TRUE(
          HasFinding(report, Severity::kWarning, "dfDevice",
                     "the device is \"Postscript\", not \"PostScript\", so the default mode"));
      EXPECT_THAT(Text(report), HasSubstr("; --font FONT.pfb reads it as a PostScript font's"));
    } else if (folder == "xypic") {
      ASSERT_EQ(report.findings.size(), 1u) << Text(report);
      EXPECT_TRUE(
          HasFinding(report, Severity::kError, "file", "is a Type 1 font (PFB or PFA), not a PFM"));
      EXPECT_EQ(report.Count(Severity::kError), 1u);
    }
  }
  // Fixed numbers: adding or removing a corpus file means changing them, and a folder that went
  // missing cannot go unnoticed.
  EXPECT_EQ(files, (std::map<std::string, std::size_t>{
                       {"ams-cm", 75}, {"more", 5}, {"urw", 35}, {"xypic", 3}}));
  // All but cmdunh10 and cmfib8 of the AMS fonts; DejaVuSans and cmcb10.
  EXPECT_EQ(inconsistent_leading,
            (std::map<std::string, std::size_t>{{"ams-cm", 73}, {"more", 2}}));
  // A reading of the kerning that FreeType and the default mode do not share.
  const FileReport cmcb10 = Check(FileBytes(corpus / "more" / "cmcb10.pfm"));
  EXPECT_TRUE(HasFinding(cmcb10, Severity::kWarning, "PAIRKERNTABLE",
                         "the table starts with its own count, 230, while etmKernPairs says 181"));
  // A character set that Windows does not define.
  const FileReport manfnt = Check(FileBytes(corpus / "more" / "manfnt.pfm"));
  EXPECT_TRUE(HasFinding(manfnt, Severity::kWarning, "dfCharset", "dfCharset is 200"));
  // These three show that the rules for warnings leave ordinary fonts alone; notes are allowed.
  for (const char* name : {"DejaVuSans", "PTF55F", "smfb10"}) {
    const FileReport report = Check(FileBytes(corpus / "more" / (std::string(name) + ".pfm")));
    EXPECT_EQ(report.Count(Severity::kWarning), 0u) << Text(report);
  }
}

// Damaged copies of a real file: each fault named with its offset.
TEST(CheckCorpusTest, DamagedCopiesOfARealFile) {
  const fs::path file = fs::path(CorpusDir()) / "urw" / "uhvr8a.pfm";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  const Bytes whole = FileBytes(file);
  const std::uint32_t ext = 117;
  // Reads four bytes as a little-endian number, the lowest byte first, as the pointers of a PFM
  // are stored.
  const auto at = [&](std::uint32_t offset) {
    return static_cast<std::uint32_t>(whole[offset] | whole[offset + 1] << 8 |
                                      whole[offset + 2] << 16 | whole[offset + 3] << 24);
  };
  const std::uint32_t pairs = at(ext + 14);
  // Taken from the file, since a real font need not have its metrics where the builder puts them;
  // kMetrics would not do here.
  const std::uint32_t metrics = at(ext + 2);
  // One way to spoil the copy and the finding it must give. status is what the check would exit
  // with, 1 when there are errors and 0 when there are only warnings or notes; the test derives it
  // from the count of errors and does not run the program.
  struct Damage {
    const char* name;
    std::function<void(Bytes&)> damage;
    Severity severity;
    std::string field;
    std::optional<std::uint32_t> offset;
    int status;
  };
  // Cutting the file in half leaves dfSize stating the whole length, which is why that row expects
  // the finding at offset 2. The two rows that spoil the metrics are warnings, as the conversions
  // can go on without them.
  const Damage damages[] = {
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, Severity::kError, "dfSize", 2, 1},
      {"dfSize", [](Bytes& b) { Put32(b, 2, 99); }, Severity::kError, "dfSize", 2, 1},
      {"pair table past the end",
       [&](Bytes& b) { Put32(b, ext + 14, static_cast<std::uint32_t>(b.size() + 10)); },
       Severity::kError, "dfPairKernTable", ext + 14, 1},
      {"etmKernPairs past the table", [&](Bytes& b) { Put16(b, metrics + 48, 5000); },
       Severity::kWarning, "etmKernPairs", metrics + 48, 0},
      {"EXTTEXTMETRIC past the end",
       [&](Bytes& b) { Put32(b, ext + 2, static_cast<std::uint32_t>(b.size() + 100)); },
       Severity::kWarning, "dfExtMetricsOffset", ext + 2, 0},
  };
  // The rows about pairs would show nothing in a font that has no pair table.
  ASSERT_NE(pairs, 0u);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A new copy for each row, so that the damages do not add up.
    Bytes bytes = whole;
    d.damage(bytes);
    const FileReport report = Check(bytes);
    bool found = false;
    for (const Finding& f : report.findings) {
      found = found || (f.severity == d.severity && f.field == d.field && f.offset == d.offset);
    }
    EXPECT_TRUE(found) << Text(report);
    EXPECT_EQ(report.Count(Severity::kError) != 0 ? 1 : 0, d.status) << Text(report);
  }
}

}  // namespace
}  // namespace kelmetra::testing
