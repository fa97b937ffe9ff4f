// The checks of a PFM file on its own.
#include "check/check_pfm.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "afm/afm.h"
#include "check/finding_kinds.h"
#include "check/report.h"
#include "core/checks.h"
#include "core/fields.h"
#include "core/font_signature.h"
#include "core/readers.h"

namespace kelmetra {
namespace {

using Values = std::vector<std::pair<std::string, FindingValue>>;

// The sizes come from the same layout tables that OffsetOf reads, so a field added to a table
// moves the offsets and the end-of-file tests together.
constexpr std::uint16_t kHeaderSize = SizeOf(kPfmHeader);
constexpr std::uint16_t kExtensionSize = SizeOf(kPfmExtension);
constexpr std::uint16_t kMetricsSize = SizeOf(kExtTextMetric);
// The fixed length of dfCopyright. The finding in Strings spells the 60 out in its text, so the
// two change together.
constexpr std::uint16_t kCopyrightSize = 60;
// The units an AFM takes every number of the PFM in.
constexpr int kEm = 1000;
// The character sets Windows defines.
constexpr std::array<int, 19> kCharsets = {0,   1,   2,   77,  128, 129, 130, 134, 136, 161,
                                           162, 163, 177, 178, 186, 204, 222, 238, 255};

// Takes 64 bits so that both an unsigned 32-bit offset and a negative 16-bit metric print as they
// are.
std::string Number(std::int64_t value) { return std::to_string(value); }

// OffsetText gives the digits without a prefix; the prefix is added here.
std::string Hex(std::uint32_t value) { return "0x" + OffsetText(value); }

// Two digits at all times, one for each half of the byte: 0x09 gives kHex[0] and kHex[9], so
// "0x09". The std::string around the prefix makes the + a concatenation; on the bare literal it
// would move a pointer.
std::string ByteHex(std::uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
}

// The bytes one structure of the file takes, as a half-open range that AddArea keeps from being
// empty. The name starts with the name of a field or table and a blank may follow, because
// Overlaps cuts it at the first blank to get the field of its finding.
struct Area {
  std::string name;
  std::uint32_t begin;
  std::uint32_t end;  // past the last byte, at most the file's size
};

// One check of one image. The constructor settles in reading_ where the PFMEXTENSION and its
// tables lie; Run then goes through the steps, which look at the file through that one reading,
// append findings to report_ and note the byte ranges they meet in areas_. Overlaps compares the
// ranges at the end. Refusals is the step that also looks at the other reading. The image and the
// report are held by reference and must outlive the object.
class Checker {
 public:
  // reading_ is built from the parameters, not from the members, so it does not depend on the
  // order in which the members are initialised.
  Checker(const PfmImage& image, CheckFor check_for, FileReport& report)
      : image_(image),
        size_(image.size()),
        check_for_(check_for),
        report_(report),
        reading_(ReadPfm(image, check_for)) {}

  void Run();

 private:
  // The finding keeps the address of `kind`, so a kind must outlive the report: pass one of the
  // constants of finding::, not a local copy. `at` is empty for a finding about the file as a
  // whole.
  void Add(const FindingKind& kind, std::optional<std::uint32_t> at, std::string field,
           std::string message, Values values = {}) {
    report_.findings.push_back(
        {at, std::move(field), kind.severity, std::move(message), std::move(values), &kind});
  }

  // The refusals of each reading; a Type 1 font gets one finding for all.
  void Refusals(bool type1);
  void FileKind();
  void Header();
  void Strings();
  void Extension();
  void Metrics();
  void Leading();
  void Widths();
  void Origins();
  void PairTable();
  void TrackTable();
  void Overlaps();

  // A string at `value`, named by `field` at `at`; adds its region.
  void String(std::string_view field, std::uint32_t at, std::uint32_t value);
  // A table of two-byte entries, `bytes` long at `table`: a warning when it
  // runs past the end.
  void TableInFile(std::string_view field, std::uint32_t at, std::string_view name,
                   std::uint32_t table, std::uint64_t bytes, std::string_view what);
  // A kerning table whose count field (`count_field` at `count_at`) says
  // more records of `record_size` bytes than fit from `records` on; returns
  // how many fit.
  std::uint32_t RecordsInFile(std::string_view count_field, std::uint32_t count_at,
                              std::uint32_t count, std::string_view records_name,
                              std::uint32_t records, std::uint32_t record_size);
  // `end` has 64 bits so that a table near the top of the 32-bit range, or one with a large count,
  // does not wrap before it is clipped. In a file of 1000 bytes, 900 to 1200 becomes 900 to 1000,
  // while a range that begins at 1000 is dropped, as is an empty one.
  void AddArea(std::string name, std::uint32_t begin, std::uint64_t end) {
    const auto clipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, size_));
    if (begin < clipped) areas_.push_back({std::move(name), begin, clipped});
  }
  // A field of the PFMEXTENSION that reading_ chose; ReadingRefusals calls ExtensionField itself
  // because it looks at either place.
  std::uint32_t Ext(std::uint16_t field) const {
    return ExtensionField(image_, reading_.extension, field);
  }
  // Where that field lies in the file, for the finding's offset. The sum is kept to 16 bits, like
  // the offset of the PFMEXTENSION.
  std::uint16_t ExtAt(std::uint16_t field) const {
    return static_cast<std::uint16_t>(reading_.extension + field);
  }
  // Needs reading_.metrics to be set, or it dereferences an empty optional. The word is taken as
  // signed, so 0xFF9C reads as -100; counts such as etmKernPairs go through MetricField instead
  // and stay unsigned.
  std::int16_t Metric(std::uint16_t field) const {
    return static_cast<std::int16_t>(MetricField(image_, *reading_.metrics, field));
  }
  // Needs reading_.metrics to be set, as Metric does.
  std::uint16_t MetricAt(std::uint16_t field) const {
    return static_cast<std::uint16_t>(*reading_.metrics + field);
  }

  const PfmImage& image_;
  // The real size of the file, which can be above PfmImage::kCapacity; Refusals tests for that.
  const std::uint32_t size_;
  const CheckFor check_for_;
  FileReport& report_;
  // Const, so that the steps agree on which PFMEXTENSION they describe.
  const PfmReading reading_;
  // Filled by Strings and the steps after it, then sorted in place by Overlaps, which therefore
  // has to come last.
  std::vector<Area> areas_;
};

// The refusals of one reading: the header's, then those of the PFMEXTENSION
// at `extension` and of the kerning tables it leads to.
std::vector<Refusal> ReadingRefusals(const PfmImage& image, std::uint16_t extension) {
  // Both places for the PFMEXTENSION go through this function, so it takes the offset as a
  // parameter and does not look at reading_.
  std::vector<Refusal> found = ExtensionRefusals(image, extension, Scope::kAll);
  // Only the low 16 bits count, as in ReadPfm: a stored 0x00010000 is no EXTTEXTMETRIC here
  // either.
  const bool has_metrics = static_cast<std::uint16_t>(ExtensionField(
                               image, extension, extension::dfExtMetricsOffset)) != 0;
  for (auto [which, field] : {std::pair{KernTable::kPairs, extension::dfPairKernTable},
                              std::pair{KernTable::kTracks, extension::dfTrackKernTable}}) {
    const std::uint32_t table = ExtensionField(image, extension, field);
    // An offset of 0 means the font has no such table, so there is nothing to refuse.
    if (table == 0) continue;
    if (auto refusal = KernMetricsRefusal(which, table, has_metrics)) {
      // KernMetricsRefusal is not told where the PFMEXTENSION lies, so the place of the offset
      // field is filled in here.
      refusal->offset = static_cast<std::uint16_t>(extension + field);
      found.push_back(std::move(*refusal));
    }
  }
  return found;
}

// The first reason, and how many more there are.
std::string Reasons(const std::vector<Refusal>& refusals) {
  // The list must not be empty. Refusals calls this only where a reading refuses the file and the
  // list passed holds that refusal. Three refusals give the first reason and "(and 2 more)".
  std::string text = refusals.front().reason;
  if (refusals.size() > 1)
    text += " (and " + Number(static_cast<std::int64_t>(refusals.size() - 1)) + " more)";
  return text;
}

// The default mode and --font read the PFMEXTENSION at their own places when
// the device is not exactly "PostScript"; what both refuse is an error when
// the check is alone, what --font refuses is one with --font. A refusal of
// one reading alone is one finding that names the other.
void Checker::Refusals(bool type1) {
  // What stops both readings alike: the header's refusals and a file too large to convert. They
  // are kept apart from the refusals that depend on where the PFMEXTENSION is read.
  std::vector<Refusal> shared = HeaderRefusals(image_, Scope::kAll);
  if (size_ > PfmImage::kCapacity) {
    shared.push_back({Refusal::Kind::kNotValid,
                      "file",
                      std::nullopt,
                      "the file is " + Number(size_) + " bytes; the conversions read at most " +
                          Number(PfmImage::kCapacity),
                      {},
                      {{"file size", size_}, {"limit", PfmImage::kCapacity}}});
  }
  // Where the default mode reads the PFMEXTENSION, whichever place reading_ settled on for the
  // other steps.
  const std::uint16_t default_extension = reading_.default_extension;
  constexpr std::uint16_t kFontExtension = kHeaderSize;
  const std::vector<Refusal> by_default = ReadingRefusals(image_, default_extension);
  // With the PFMEXTENSION at the same place in both modes the refusals are the same, so the list
  // is reused.
  const std::vector<Refusal> by_font =
      default_extension == kFontExtension ? by_default : ReadingRefusals(image_, kFontExtension);
  const bool default_refuses = !shared.empty() || !by_default.empty();
  const bool font_refuses = !shared.empty() || !by_font.empty();
  const bool alone = check_for_ == CheckFor::kBothModes;
  // Alone, the file is refused only when neither mode converts it; one mode that works turns the
  // other's refusal into a finding that names the way out. With --font only the reading of --font
  // decides.
  const bool refused = alone ? default_refuses && font_refuses : font_refuses;
  // One kRefused finding for each refusal. `lead` goes before the reason, to tell the second
  // reading's refusals from the first's. The values are rebuilt because Values holds its names as
  // std::string.
  const auto add_errors = [&](const std::vector<Refusal>& refusals, const std::string& lead) {
    for (const Refusal& refusal : refusals) {
      Values values;
      for (const auto& [name, value] : refusal.values)
        values.emplace_back(std::string(name), value);
      Add(finding::kRefused, refusal.offset, std::string(refusal.field), lead + refusal.reason,
          std::move(values));
    }
  };
  // One finding stands for the whole list, since the fields behind the refusals are bytes of a
  // font. The reasons are those of the --font reading; `refused` implies that this reading
  // refuses, so `all` has an entry whenever Reasons is called.
  if (type1) {
    std::vector<Refusal> all = shared;
    all.insert(all.end(), by_font.begin(), by_font.end());
    Add(refused ? finding::kType1Refused : finding::kType1, std::nullopt, "file",
        "the file is a Type 1 font (PFB or PFA), not a PFM: its metrics are in the PFM beside it, "
        "and the font itself is given with --font" +
            (refused ? "; the conversion refuses it: " + Reasons(all) : std::string()));
    return;
  }
  if (refused) {
    add_errors(shared, "");
    if (alone) {
      add_errors(by_default, "");
      // When both modes read the same place, by_font is a copy of by_default and would list each
      // refusal twice.
      if (default_extension != kFontExtension) {
        add_errors(by_font, "read as --font reads it, with the PFMEXTENSION after the header: ");
      }
    } else {
      add_errors(by_font, "");
    }
    return;
  }
  // From here on `shared` is empty: an entry in it makes both readings refuse, and that returned
  // above. So default_refuses now means that by_default has entries, and font_refuses the same for
  // by_font, which Reasons and front() below rely on. The device is looked up by the low 16 bits
  // of dfDevice, as in ReadPfm.
  const std::string device = CStringAt(image_, image_.U16(header::dfDevice));
  const bool postscript_but_for_case = PostScriptButForCase(device);
  // The first half of the message for two of the branches below. A device that differs from
  // "PostScript" only in case is quoted, since the spelling is what sends the default mode
  // elsewhere; any other device gets the plain wording.
  const std::string default_reading =
      (postscript_but_for_case
           ? "the device is " + Quoted(device) +
                 ", not \"PostScript\", so the default mode reads dfCharOffset entries after the "
                 "header and the PFMEXTENSION at " +
                 Hex(default_extension) + " after them"
           : "the default mode reads the PFMEXTENSION at " + Hex(default_extension) +
                 ", after the dfCharOffset entries of a device other than PostScript");
  const std::string font_way =
      "; --font FONT.pfb reads it as a PostScript font's, with the "
      "PFMEXTENSION right after the header";
  // --font converts the file here: a refusal by both, or by --font in a check with --font, has
  // already returned.
  if (default_refuses) {
    const FindingKind& kind = alone ? finding::kDefaultModeOnly : finding::kDefaultModeOnlyWithFont;
    Add(kind, header::dfDevice, "dfDevice",
        default_reading + ", and refuses the file: " + Reasons(by_default) + font_way +
            ", and converts it",
        {{"dfDevice", device}, {"default mode", default_extension}, {"--font", kFontExtension}});
  } else if (font_refuses) {
    // Reached only in a check for both modes, because with --font a refusal by --font is
    // `refused`. The finding points at the first refused field, not at dfDevice.
    Add(postscript_but_for_case ? finding::kFontModeOnly : finding::kFontModeOnlyOtherDevice,
        by_font.front().offset, std::string(by_font.front().field),
        "--font reads the PFMEXTENSION right after the header, as a PostScript font's, and "
        "refuses the file: " +
            Reasons(by_font) + "; the default mode converts it",
        {{"dfDevice", device}});
  } else if (postscript_but_for_case) {
    // Neither mode refuses, yet they take the PFMEXTENSION from different places, so the
    // conversion passes with other metrics. Without this finding the file would give no sign of
    // it.
    const FindingKind& kind = alone ? finding::kDefaultModeOnly : finding::kDefaultModeOnlyWithFont;
    Add(kind, header::dfDevice, "dfDevice",
        default_reading + ", so its AFM takes other bytes for the metrics" + font_way,
        {{"dfDevice", device}, {"default mode", default_extension}, {"--font", kFontExtension}});
  }
}

// A file of 0 bytes is passed over here, and Run ends right after this step for it. For a short
// file the later steps still run, and the fields past its end read as 0.
void Checker::FileKind() {
  if (size_ != 0 && size_ < kHeaderSize) {
    Add(finding::kShort, std::nullopt, "file",
        "the file is " + Number(size_) + " bytes, shorter than the " + Number(kHeaderSize) +
            "-byte PFMHEADER: every field past the end reads as 0",
        {{"file size", size_}});
  }
}

// Checks the header's fields one by one; none of them stops the others. The strings and
// dfCopyright are left to Strings, dfMaxWidth and the pitch to Widths, and dfInternalLeading to
// Leading, because those need more than the field itself.
void Checker::Header() {
  const std::uint16_t version = image_.U16(0);
  if (version != 0x0100 && version != 0x0200 && version != 0x0300) {
    Add(finding::kVersion, 0, "dfVersion",
        "dfVersion is " + Hex(version) +
            ", none of the versions 0x0100, 0x0200 and 0x0300 that Windows writes",
        {{"dfVersion", version}});
  }
  // dfSize is signed, so it is compared in 64 bits; a negative value then cannot match a large
  // file size. A difference that PlausibleSize does not accept gives no finding here.
  if (const std::int32_t stated = image_.S32(header::dfSize);
      stated != static_cast<std::int64_t>(size_) && PlausibleSize(stated, size_)) {
    // With 1200 stated and 1000 in the file, bytes are missing and the kind is kCut; with 1000
    // stated and 1200 in the file, the last 200 are padding and the kind is kPadded.
    const bool cut = stated > static_cast<std::int64_t>(size_);
    Add(cut ? finding::kCut : finding::kPadded, header::dfSize, "dfSize",
        "dfSize says " + Number(stated) + " bytes, but the file has " + Number(size_) +
            (cut ? ": the conversions let that pass, but the file was cut"
                 : ": the conversions let that pass, and the bytes past it are padding"),
        {{"dfSize", stated}, {"file size", size_}});
  }
  struct Flag {
    std::uint16_t at;
    std::string_view name;
  };
  // The offsets are looked up by name in the layout table, so each name in a message belongs to
  // the byte that is tested.
  static constexpr Flag kFlags[] = {{OffsetOf(kPfmHeader, "dfItalic"), "dfItalic"},
                                    {OffsetOf(kPfmHeader, "dfUnderline"), "dfUnderline"},
                                    {OffsetOf(kPfmHeader, "dfStrikeout"), "dfStrikeout"}};
  for (auto [at, name] : kFlags) {
    // 0 and 1 pass. The value goes into the message because it may hint at a shifted header.
    if (const std::uint8_t flag = image_.U8(at); flag > 1) {
      Add(finding::kFlag, at, std::string(name),
          std::string(name) + " is " + Number(flag) +
              ", not 0 or 1: Windows takes any value but 0 as set",
          {{std::string(name), flag}});
    }
  }
  // The bounds themselves are allowed: 1 and 1000 pass, 0 and 1001 do not.
  if (const std::uint16_t weight = image_.U16(header::dfWeight); weight < 1 || weight > 1000) {
    Add(finding::kWeight, header::dfWeight, "dfWeight",
        "dfWeight is " + Number(weight) +
            ", outside the 1..1000 that Windows defines: font menus and ATM cannot place "
            "the weight",
        {{"dfWeight", weight}});
  }
  const std::uint8_t charset = reading_.charset;
  // The message repeats the list of kCharsets in words, so a number added there has to be added to
  // the text too.
  if (std::find(kCharsets.begin(), kCharsets.end(), charset) == kCharsets.end()) {
    Add(finding::kCharsetUnknown, header::dfCharset, "dfCharset",
        "dfCharset is " + Number(charset) +
            ", none of the character sets Windows defines (0, 1, 2, 77, 128, 129, 130, 134, 136, "
            "161, 162, 163, 177, 178, 186, 204, 222, 238, 255): Windows may give the font "
            "another's glyphs, and the AFM names no glyph",
        {{"dfCharset", charset}});
  }
  // An equal first and last code is a font of one character and passes. Widths returns early on
  // the reversed range, so this is the finding that tells of it.
  if (reading_.first > reading_.last) {
    Add(finding::kNoWidths, header::dfFirstChar, "dfFirstChar",
        "dfFirstChar " + CodeText(reading_.first) + " comes after dfLastChar " +
            CodeText(reading_.last) + ": the font has no character widths",
        {{"dfFirstChar", reading_.first}, {"dfLastChar", reading_.last}});
  }
}

// Up to four findings for one string: unterminated, long, a control byte, empty. An offset of 0 is
// not taken as "no string"; the bytes at the start of the file are read as one.
void Checker::String(std::string_view field, std::uint32_t at, std::uint32_t value) {
  const std::string name(field);
  if (value > size_) return;  // a refusal, or a warning of the --font reading
  // The offset just past the last byte is still accepted, as an empty string, but there is no byte
  // to read and no range to add.
  if (value == size_) {
    Add(finding::kStringEmpty, at, name,
        name + " points to offset " + Number(value) + ", the end of the file: the string is empty",
        {{name, value}});
    return;
  }
  // Stops at the 0 byte or at the end of the file. `value` is below size_ here, so a string that
  // reaches the end has at least one byte, and the empty case further down always has its 0 byte.
  std::uint32_t end = value;
  while (end < size_ && image_.U8(end) != 0) ++end;
  // The text is for the messages and the range's name. The length is counted from the file itself,
  // because the walks stop at 255 bytes.
  const std::string text = CStringAt(image_, value);
  const std::uint32_t length = end - value;
  if (end == size_) {
    Add(finding::kStringUnterminated, at, name,
        name + " at offset " + Number(value) + " runs to the end of the file without a 0 byte (" +
            Number(length) + " bytes)",
        {{name, value}, {"length", length}});
  }
  if (length > 255) {
    Add(finding::kStringLong, at, name,
        name + " is " + Number(length) + " bytes long; the walks read the first 255",
        {{name, value}, {"length", length}});
  }
  // Only the first control byte is reported, and the finding's offset is that byte, not the field
  // that points to the string.
  for (std::uint32_t i = value; i < end; ++i) {
    if (image_.U8(i) < 0x20) {
      Add(finding::kStringControl, i, name,
          name + " " + Quoted(text) + " holds the control byte " + ByteHex(image_.U8(i)) +
              " at offset " + Number(i) + ": the AFM writes it as a blank",
          {{name, text}});
      break;
    }
  }
  if (length == 0) {
    Add(finding::kStringEmpty, at, name,
        name + " at offset " + Number(value) + " is an empty string", {{name, value}});
  }
  // The 0 byte belongs to the string: six characters at 200 end at 206 and take 200 to 207. For an
  // unterminated string the extra byte lies past the end, and AddArea clips it. The text is cut to
  // 40 bytes to keep the overlap message short.
  AddArea(name + " " + Quoted(text.substr(0, 40)), value, std::uint64_t{end} + 1);
}

void Checker::Strings() {
  // dfCopyright holds its text; the rest follows it in the file.
  std::uint32_t zero = kCopyrightSize;
  // `zero` becomes the length of the notice; it stays at kCopyrightSize when the field holds no 0
  // byte.
  for (std::uint32_t i = 0; i < kCopyrightSize; ++i) {
    if (image_.U8(header::dfCopyright + i) == 0) {
      zero = i;
      break;
    }
  }
  const std::string notice = FixedTextAt(image_, header::dfCopyright, kCopyrightSize);
  // A file that ends inside the field is left out: there the notice was cut, not written without
  // its 0 byte.
  if (zero == kCopyrightSize && size_ >= header::dfCopyright + kCopyrightSize) {
    Add(finding::kCopyrightUnterminated, header::dfCopyright, "dfCopyright",
        "dfCopyright has no 0 byte in its 60 bytes: the notice fills the field, which readers "
        "take at its fixed size (the AFM's Notice stops at the field's end)");
  }
  // Stops at `zero`: what follows the first 0 byte in the field is not part of the notice, so
  // leftover bytes there give no finding.
  for (std::uint32_t i = 0; i < zero; ++i) {
    if (image_.U8(header::dfCopyright + i) < 0x20) {
      Add(finding::kCopyrightControl, header::dfCopyright + i, "dfCopyright",
          "dfCopyright " + Quoted(notice) + " holds the control byte " +
              ByteHex(image_.U8(header::dfCopyright + i)) + ": the AFM's Notice has a blank there",
          {{"dfCopyright", notice}});
      break;
    }
  }
  // The full 32 bits of the offset, unlike the 16 that Refusals and ReadPfm use to look up the
  // device. A value past the end of the file therefore does not wrap round to some other string.
  String("dfDevice", header::dfDevice, image_.U32(header::dfDevice));
  String("dfFace", header::dfFace, image_.U32(header::dfFace));
}

// Notes the ranges of the header and the PFMEXTENSION besides checking it. The entries between the
// two get a range only if the chosen reading puts the PFMEXTENSION after them.
void Checker::Extension() {
  const std::uint16_t ext = reading_.extension;
  // Where the default mode reads elsewhere, Refusals says so once.
  if (ext == reading_.default_extension && ext != kHeaderSize) {
    AddArea("dfCharOffset entries", kHeaderSize, ext);
  }
  AddArea("PFMHEADER", 0, kHeaderSize);
  // A cut PFMEXTENSION does not end the step: the fields that are in the file are still worth
  // checking, and AddArea clips the range.
  if (std::uint64_t{ext} + kExtensionSize > size_) {
    Add(finding::kExtensionCut, ext, "PFMEXTENSION",
        "the PFMEXTENSION at " + Hex(ext) + " runs past the end of the file (" + Number(size_) +
            " bytes): its fields past the end read as 0",
        {{"PFMEXTENSION", ext}, {"file size", size_}});
  }
  AddArea("PFMEXTENSION", ext, std::uint64_t{ext} + kExtensionSize);
  // FreeType takes a PFMEXTENSION of fewer bytes than this for none.
  constexpr std::uint16_t kFreeTypeLeast = 18;
  // dfSizeFields is the first word of the PFMEXTENSION, hence the read at `ext` itself. 17 gives
  // kSizeFieldsSmall; 18 is FreeType's least and gives the milder kSizeFields.
  if (const std::uint16_t fields = image_.U16(ext); fields != kExtensionSize) {
    const bool small = fields < kFreeTypeLeast;
    Add(small ? finding::kSizeFieldsSmall : finding::kSizeFields, ext, "dfSizeFields",
        "dfSizeFields is " + Number(fields) + ", not the PFMEXTENSION's " + Number(kExtensionSize) +
            " bytes" +
            (small ? ": FreeType takes it for no PFMEXTENSION and reads no kerning" : ""),
        {{"dfSizeFields", fields}});
  }
  String("dfDriverInfo", ExtAt(extension::dfDriverInfo), Ext(extension::dfDriverInfo));
  // Comes on top of whatever String said about the bytes at offset 0.
  if (Ext(extension::dfDriverInfo) == 0) {
    Add(finding::kNoDriverInfo, ExtAt(extension::dfDriverInfo), "dfDriverInfo",
        "dfDriverInfo is 0: the PFM names no PostScript font, and the AFM's FontName is "
        "what offset 0 holds");
  }
}

// Only the first two cases return: without an EXTTEXTMETRIC in the file, each height would read 0
// and bring a finding that repeats the cause.
void Checker::Metrics() {
  const std::uint32_t stored = Ext(extension::dfExtMetricsOffset);
  const std::uint16_t at = ExtAt(extension::dfExtMetricsOffset);
  // Unset when the low 16 bits of the offset are 0. The message tells a stored 0, where the font
  // simply has none, from a value such as 65536, which is lost in the narrowing.
  if (!reading_.metrics) {
    Add(finding::kNoMetrics, at, "dfExtMetricsOffset",
        stored == 0 ? std::string("there is no EXTTEXTMETRIC: the AFM gets no CapHeight, XHeight, "
                                  "Ascender, Descender, ItalicAngle or underline")
                    : "dfExtMetricsOffset is " + Number(stored) +
                          ", whose low 16 bits are 0: taken as no EXTTEXTMETRIC",
        {{"dfExtMetricsOffset", stored}});
    return;
  }
  const std::uint16_t metrics = *reading_.metrics;
  if (metrics >= size_) {
    Add(finding::kMetricsCut, at, "dfExtMetricsOffset",
        "dfExtMetricsOffset points to offset " + Number(metrics) + ", past the end of the file (" +
            Number(size_) +
            " bytes): every height reads 0, and the kerning tables count no records",
        {{"dfExtMetricsOffset", metrics}, {"file size", size_}});
    return;
  }
  // Here the start is in the file, so the step goes on. A height past the end then also gets the
  // finding for 0.
  if (std::uint32_t{metrics} + kMetricsSize > size_) {
    Add(finding::kMetricsCut, at, "dfExtMetricsOffset",
        "the EXTTEXTMETRIC at " + Hex(metrics) + " runs past the end of the file (" +
            Number(size_) + " bytes): its fields past the end read as 0",
        {{"dfExtMetricsOffset", metrics}, {"file size", size_}});
  }
  AddArea("EXTTEXTMETRIC", metrics, std::uint32_t{metrics} + kMetricsSize);
  // etmSize is the first word, so its offset in the EXTTEXTMETRIC is 0.
  if (const std::uint16_t stated = MetricField(image_, metrics, 0); stated != kMetricsSize) {
    Add(finding::kEtmSize, metrics, "etmSize",
        "etmSize is " + Number(stated) + ", not the EXTTEXTMETRIC's " + Number(kMetricsSize) +
            " bytes",
        {{"etmSize", stated}});
  }
  if (const std::int16_t units = Metric(OffsetOf(kExtTextMetric, "etmMasterUnits")); units != kEm) {
    Add(finding::kMasterUnits, MetricAt(OffsetOf(kExtTextMetric, "etmMasterUnits")),
        "etmMasterUnits",
        "etmMasterUnits is " + Number(units) +
            ", not 1000: an AFM takes every number of the PFM as thousandths of an em",
        {{"etmMasterUnits", units}});
  }
  // Ties the PFM's field to the AFM's key it becomes, so that the message can name both.
  struct Height {
    std::uint16_t field;
    std::string_view name;
    std::string_view afm;
  };
  // A height of 0 is reported even though it can be right for a font that lacks the letter; the
  // message says so and leaves the judgement to the reader.
  for (Height height : {Height{etm::etmCapHeight, "etmCapHeight", "CapHeight"},
                        Height{etm::etmXHeight, "etmXHeight", "XHeight"},
                        Height{etm::etmLowerCaseAscent, "etmLowerCaseAscent", "Ascender"},
                        Height{etm::etmLowerCaseDescent, "etmLowerCaseDescent", "Descender"}}) {
    if (Metric(height.field) != 0) continue;
    Add(finding::kHeightZero, MetricAt(height.field), std::string(height.name),
        std::string(height.name) + " is 0: the AFM's " + std::string(height.afm) +
            " is 0, as it is for a font without that letter; afm2tfm and TeX place accents by "
            "it");
  }
  // A stored 200 means 200 below the baseline and passes; a stored -200 would come out as a
  // Descender of 200 above it. The minus in the message works on an int, so -32768 gives 32768
  // without overflow.
  if (const std::int16_t descent = Metric(etm::etmLowerCaseDescent); descent < 0) {
    Add(finding::kBelowBaseline, MetricAt(etm::etmLowerCaseDescent), "etmLowerCaseDescent",
        "etmLowerCaseDescent is " + Number(descent) +
            ": the PFM stores the descent as a distance below the baseline, so the AFM's "
            "Descender becomes " +
            Number(-descent) + ", above it",
        {{"etmLowerCaseDescent", descent}});
  }
  if (const std::int16_t underline = Metric(etm::etmUnderlineOffset); underline < 0) {
    Add(finding::kBelowBaseline, MetricAt(etm::etmUnderlineOffset), "etmUnderlineOffset",
        "etmUnderlineOffset is " + Number(underline) +
            ": the PFM stores it as a distance below the baseline, so the AFM's "
            "UnderlinePosition becomes " +
            Number(-underline) + ", above it",
        {{"etmUnderlineOffset", underline}});
  }
  // A count and the highest value documented for it.
  struct Maximum {
    std::uint16_t field;
    std::string_view name;
    std::uint16_t maximum;
  };
  for (Maximum count : {Maximum{etm::etmKernPairs, "etmKernPairs", 512},
                        Maximum{etm::etmKernTracks, "etmKernTracks", 16}}) {
    const std::uint16_t value = MetricField(image_, metrics, count.field);
    // The maximum itself is allowed: 512 pairs pass, 513 do not. The count is read unsigned, so
    // 40000 is not mistaken for a negative number.
    if (value <= count.maximum) continue;
    Add(finding::kKernMaximum, MetricAt(count.field), std::string(count.name),
        std::string(count.name) + " is " + Number(value) + ", above the documented maximum of " +
            Number(count.maximum) +
            ": the Windows 3.0 tools cannot read such a file, ATM, later drivers and FreeType can",
        {{std::string(count.name), value}, {"maximum", count.maximum}});
  }
}

// The internal leading a consumer of dfAscent and dfPixHeight gets is
// dfPixHeight less the em; many writers store another.
void Checker::Leading() {
  // The em is etmMasterUnits when an EXTTEXTMETRIC starts inside the file and gives a positive
  // value, and 1000 otherwise. The tests are made again here because Metrics returns without
  // passing anything on.
  std::int32_t em = kEm;
  if (reading_.metrics && *reading_.metrics < size_) {
    if (const std::int16_t units = Metric(OffsetOf(kExtTextMetric, "etmMasterUnits")); units > 0) {
      em = units;
    }
  }
  const std::uint16_t stored = image_.U16(OffsetOf(kPfmHeader, "dfInternalLeading"));
  const std::uint16_t pix_height = image_.U16(OffsetOf(kPfmHeader, "dfPixHeight"));
  // Worked out as a signed number: a dfPixHeight of 1200 less 1000 gives 200, one of 900 gives
  // -100. The stored value is unsigned, so a negative result never matches and is reported.
  const std::int32_t implied = pix_height - em;
  if (stored == implied) return;
  Add(finding::kLeading, OffsetOf(kPfmHeader, "dfInternalLeading"), "dfInternalLeading",
      "dfInternalLeading is " + Number(stored) + ", but dfPixHeight " + Number(pix_height) +
          " less the em of " + Number(em) + " is " + Number(implied) +
          ": the OpenType font follows dfAscent and dfPixHeight, which fix the line height",
      {{"dfInternalLeading", stored}, {"dfPixHeight", pix_height}, {"em", em}});
}

// The result is the room in the file, not the number of records to read: it can be larger than
// `count`, so a caller that walks the records has to stop at the smaller of the two.
std::uint32_t Checker::RecordsInFile(std::string_view count_field, std::uint32_t count_at,
                                     std::uint32_t count, std::string_view records_name,
                                     std::uint32_t records, std::uint32_t record_size) {
  // Counts whole records only. With 1000 bytes, records from 903 on and 4 bytes each, 97 / 4 gives
  // 24. The test comes before the subtraction, which would wrap for records that start past the
  // end.
  const std::uint32_t fit = records <= size_ ? (size_ - records) / record_size : 0;
  if (count > fit) {
    const std::string field(count_field);
    const std::string what(records_name);
    Add(finding::kRecordsCut, count_at, field,
        field + " says " + Number(count) + " " + what + ", but only " + Number(fit) +
            " fit between the table's first record at " + Hex(records) +
            " and the end of the file: the rest read as 0",
        {{field, count}, {"fit", fit}});
  }
  return fit;
}

void Checker::TableInFile(std::string_view field, std::uint32_t at, std::string_view name,
                          std::uint32_t table, std::uint64_t bytes, std::string_view what) {
  // `bytes` has 64 bits, so the sum cannot wrap for a table near the top of the 32-bit range.
  if (table > size_ || table + bytes <= size_) return;  // past the end: said by the caller
  // A single byte left at the end is no entry: 49 bytes hold 24.
  const std::uint64_t fit = (size_ - table) / 2;
  Add(finding::kTableCut, at, std::string(field),
      "the " + std::string(name) + " at " + Hex(table) + " runs past the end of the file (" +
          Number(size_) + " bytes): " + std::string(what) + " read as 0 (" +
          Number(static_cast<std::int64_t>(fit)) + " entries fit)",
      {{std::string(field), table}, {"file size", size_}});
}

// Compares the widths with two fields of the header, dfMaxWidth and dfPitchAndFamily. The table
// comes from reading_; a missing table, one past the end or a reversed range of codes ends the
// step before a width is read.
void Checker::Widths() {
  const std::uint32_t table = reading_.widths;
  const std::uint16_t at = ExtAt(extension::dfExtentTable);
  if (table == 0) {
    Add(finding::kNoExtentTable, at, "dfExtentTable",
        "there is no EXTENTTABLE: the AFM gets no character metrics, and Windows takes every "
        "character as dfAvgWidth wide");
    return;
  }
  if (table > size_) {
    Add(finding::kTablePastEnd, at, "dfExtentTable",
        "dfExtentTable points to offset " + Number(table) + ", past the end of the file (" +
            Number(size_) + " bytes): every width reads 0",
        {{"dfExtentTable", table}, {"file size", size_}});
    return;
  }
  // Header has reported this. The count below is unsigned, and codes 32 to 10 would wrap it to a
  // number in the billions.
  if (reading_.first > reading_.last) return;
  // Both ends count: codes 32 to 255 have 224 widths.
  const unsigned count = reading_.last - reading_.first + 1u;
  TableInFile("dfExtentTable", at, "EXTENTTABLE", table, 2ull * count, "the widths past it");
  AddArea("EXTENTTABLE", table, table + 2ull * count);
  int widest = 0;
  // An ordered set, so that its first and last entries are the narrowest and widest values for the
  // message.
  std::set<std::uint16_t> distinct;
  for (unsigned i = 0; i < count; ++i) {
    // Stops at the first width that is not wholly in the file. The ones after it would read as 0
    // and say nothing about the font.
    if (table + 2 * i + 2 > size_) break;
    const std::uint16_t width = image_.U16(table + 2 * i);
    // Compared as signed, because dfMaxWidth is a signed field. `widest` starts at 0, so a width
    // with the top bit set cannot become the widest.
    widest = std::max<int>(widest, static_cast<std::int16_t>(width));
    // A code without a glyph is 0 wide in a fixed-pitch font too.
    if (width != 0) distinct.insert(width);
  }
  // Needs at least one width in the file; with none, `widest` would be 0 for want of data and not
  // a measurement.
  if (const std::int16_t max_width = image_.S16(header::dfMaxWidth);
      table + 2 <= size_ && max_width != widest) {
    Add(finding::kMaxWidth, header::dfMaxWidth, "dfMaxWidth",
        "dfMaxWidth is " + Number(max_width) + ", but the widest character is " + Number(widest) +
            " wide: Windows sizes text and the AFM's FontBBox by it",
        {{"dfMaxWidth", max_width}, {"widest", widest}});
  }
  const auto raised = static_cast<std::uint8_t>(image_.U8(header::dfPitchAndFamily) + 1);
  if (IsFixedPitch(raised).value_or(false) && distinct.size() > 1) {
    Add(finding::kFixedPitch, header::dfPitchAndFamily, "dfPitchAndFamily",
        "the pitch says fixed (IsFixedPitch true in the AFM), but the widths take " +
            Number(static_cast<std::int64_t>(distinct.size())) + " values from " +
            Number(*distinct.begin()) + " to " + Number(*distinct.rbegin()),
        {{"dfPitchAndFamily", image_.U8(header::dfPitchAndFamily)},
         {"distinct widths", static_cast<std::int64_t>(distinct.size())}});
  }
}

// Only the place and length of the table are checked, not its entries. The offset is read through
// Ext, as it is not among the fields ReadPfm keeps.
void Checker::Origins() {
  const std::uint32_t table = Ext(extension::dfOriginTable);
  if (table == 0) return;
  const std::uint16_t at = ExtAt(extension::dfOriginTable);
  if (table > size_) {
    Add(finding::kTablePastEnd, at, "dfOriginTable",
        "dfOriginTable points to offset " + Number(table) + ", past the end of the file (" +
            Number(size_) + " bytes)",
        {{"dfOriginTable", table}, {"file size", size_}});
    return;
  }
  // The test keeps the unsigned subtraction from wrapping when the codes are reversed. A count of
  // 0 then gives neither a finding nor a range.
  const unsigned count =
      reading_.first <= reading_.last + 1u ? reading_.last + 2u - reading_.first : 0;
  TableInFile("dfOriginTable", at, "ORIGINTABLE", table, 2ull * count, "the entries past it");
  AddArea("ORIGINTABLE", table, table + 2ull * count);
}

// Decides first how the table is laid out, with or without a count word in front, and only then
// looks at the pairs. The layout comes from two sources: reading_.pair_records, which is where the
// default mode starts, and PlausiblePairRecords, which judges whether the amounts make sense.
void Checker::PairTable() {
  const std::uint32_t table = Ext(extension::dfPairKernTable);
  const std::uint16_t at = ExtAt(extension::dfPairKernTable);
  // An EXTTEXTMETRIC that is missing or past the end gives no count to go by, and Metrics has
  // reported it.
  if (table == 0 || table > size_ || !reading_.metrics || *reading_.metrics >= size_) return;
  const std::uint16_t count = reading_.pair_count;
  // A table without a count has two explanations: the writer put the count into the table's first
  // word, or the table is empty. Only a first word that is in the file and not 0 speaks for the
  // former.
  if (count == 0) {
    // FreeType counts the records by the table's first word.
    if (const std::uint16_t word = table + 2 <= size_ ? image_.U16(table) : 0; word != 0) {
      Add(finding::kOwnCount, at, "dfPairKernTable",
          "dfPairKernTable points to a table, but etmKernPairs is 0: the default mode reads no "
          "pair, while FreeType reads the " +
              Number(word) + " that the table's first word counts",
          {{"dfPairKernTable", table}, {"count word", word}});
      return;
    }
    Add(finding::kEmptyKernTable, at, "dfPairKernTable",
        "dfPairKernTable points to a table, but etmKernPairs is 0: no pair is read",
        {{"dfPairKernTable", table}});
    return;
  }
  const std::uint16_t first_word = image_.U16(table);
  const std::uint32_t records = reading_.pair_records;
  const PlausiblePairs plausible = PlausiblePairRecords(image_, table, count);
  bool own_count = false;
  // pair_records differs from the table's start only when ReadPfm found a count word to skip. The
  // two codes in the message are that word's bytes, low one first: a count of 200 is 0x00C8 and
  // reads as codes 200 and 0.
  if (records != table) {
    Add(finding::kCountWord, table, "PAIRKERNTABLE",
        "the table starts with a word equal to etmKernPairs, " + Number(count) +
            ", which FreeType and the default mode take for the count and skip, as common "
            "writers mean it; the format has no such word, and a reader that keeps to it "
            "takes it for a pair of codes " +
            CodeText(first_word & 0xFF) + " and " + CodeText(first_word >> 8),
        {{"etmKernPairs", count}});
  } else if (plausible.reading == PairReading::kOwnCount) {
    Add(finding::kOwnCount, table, "PAIRKERNTABLE",
        "the table starts with its own count, " + Number(first_word) +
            ", while etmKernPairs says " + Number(count) + ": its " + Number(first_word) +
            " records follow the count and lie in the file with plausible amounts, but the "
            "default mode reads " +
            Number(count) +
            " records from the count word on, which are no pairs (not checked one by one)",
        {{"count word", first_word}, {"etmKernPairs", count}});
    own_count = true;
  }
  // A test of its own and not another else: a table whose count word was skipped above can still
  // hold pairs that make no sense.
  if (plausible.reading == PairReading::kNone) {
    Add(finding::kNoPlausibleReading, table, "PAIRKERNTABLE",
        "no reading of the table is plausible: the " + Number(count) + " pairs of etmKernPairs " +
            plausible.counted_problem +
            (plausible.own_problem.empty()
                 ? std::string()
                 : ", and the " + Number(first_word) + " pairs its first word counts " +
                       plausible.own_problem) +
            "; --font writes no pairs",
        {{"etmKernPairs", count}});
  }
  const std::uint32_t fit = RecordsInFile("etmKernPairs", MetricAt(etm::etmKernPairs), count,
                                          "pairs", records, kKernPairSize);
  AddArea("PAIRKERNTABLE", table, records + std::uint64_t{kKernPairSize} * count);
  // The default mode starts at the count word, so its records are out of step with the real pairs.
  // Checking them would bury the one finding that matters under meaningless ones.
  if (own_count) return;
  // One bit for each possible pair of codes, so that a repeat is found without searching the
  // records before it.
  std::bitset<65536> seen;  // first code + 256 * second
  // Bounded by both numbers: `count` ends the table, and `fit` ends the file for a count that is
  // too large. Since i stays below `fit`, the record's offset cannot overflow.
  for (std::uint32_t i = 0; i < count && i < fit; ++i) {
    const std::uint32_t record = records + kKernPairSize * i;
    const KernPair pair = ReadKernPair(image_, record);
    const int amount = KernAmount(pair);
    // Texts only for a record that has a finding: most have none.
    const auto name = [&] { return "KernPair[" + OffsetText(i) + "]"; };
    const auto codes = [&] { return CodeText(pair[0]) + " and " + CodeText(pair[1]); };
    // Built on demand, like the texts, for the findings of one record.
    const auto values = [&] {
      return Values{{"first", pair[0]}, {"second", pair[1]}, {"amount", amount}};
    };
    // The limit itself is already too much on both sides. Wanted is asked after the cheap test and
    // before the message is put together.
    if ((amount <= -kPlausibleKernAmount || amount >= kPlausibleKernAmount) &&
        report_.Wanted(finding::kKernAmount, record, name)) {
      Add(finding::kKernAmount, record, name(),
          "the pair of codes " + codes() + " kerns by " + Number(amount) +
              ", an em or more: no real pair does",
          values());
    }
    // The second code makes the high byte: codes 65 and 86 give 65 + 256 * 86 = 22081. The order
    // matters, so 86 and 65 are another pair.
    const std::size_t key = pair[0] | pair[1] << 8;
    if (seen.test(key) && report_.Wanted(finding::kKernTwice, record, name)) {
      // Looked for only for the pairs listed, so at most 20 times.
      std::uint32_t first = records;
      // Needs no end test: the bit in `seen` was set by an earlier record with the same codes, so
      // the search stops there at the latest.
      while (ReadKernPair(image_, first)[0] != pair[0] ||
             ReadKernPair(image_, first)[1] != pair[1]) {
        first += kKernPairSize;
      }
      Add(finding::kKernTwice, record, name(),
          "the pair of codes " + codes() + " is kerned again (first at " + Hex(first) +
              "): readers keep one of the two amounts",
          values());
    }
    // Set whether or not a finding was wanted. A third record of the same pair also points back to
    // the first.
    seen.set(key);
    // One finding for each record even if both codes lie outside. Both breaks leave this inner
    // loop only, and the next record is still checked.
    for (std::uint8_t code : {pair[0], pair[1]}) {
      if (code < reading_.first || code > reading_.last) {
        if (!report_.Wanted(finding::kKernOutside, record, name)) break;
        Add(finding::kKernOutside, record, name(),
            "the pair of codes " + codes() + " names code " + CodeText(code) +
                ", outside dfFirstChar..dfLastChar (" + Number(reading_.first) + ".." +
                Number(reading_.last) + "): the font has no width for it",
            values());
        break;
      }
    }
  }
}

// Like PairTable, but without a judgement of the amounts: the tracks are counted and placed, not
// read one by one.
void Checker::TrackTable() {
  const std::uint32_t table = Ext(extension::dfTrackKernTable);
  const std::uint16_t at = ExtAt(extension::dfTrackKernTable);
  if (table == 0 || table > size_ || !reading_.metrics || *reading_.metrics >= size_) return;
  const std::uint16_t count = MetricField(image_, *reading_.metrics, etm::etmKernTracks);
  if (count == 0) {
    Add(finding::kEmptyKernTable, at, "dfTrackKernTable",
        "dfTrackKernTable points to a table, but etmKernTracks is 0: no track is read",
        {{"dfTrackKernTable", table}});
    return;
  }
  // `first` is where the records begin, past the count word when `count_word` is set.
  const TableRecords tracks = TrackRecords(image_, table, count);
  const std::uint32_t records = tracks.first;
  if (tracks.count_word) {
    Add(finding::kCountWord, table, "TRACKKERNTABLE",
        "the table starts with a word equal to etmKernTracks, " + Number(count) +
            ", which the default mode takes for the count and skips, as common writers mean "
            "it; the format has no such word",
        {{"etmKernTracks", count}});
  }
  // The returned room is not needed, since no track is read here.
  RecordsInFile("etmKernTracks", MetricAt(etm::etmKernTracks), count, "tracks", records,
                kKernTrackSize);
  // Starts at the table and not at the records, so that a count word belongs to the range. The
  // product is made in 64 bits and clipped by AddArea.
  AddArea("TRACKKERNTABLE", table, records + std::uint64_t{kKernTrackSize} * count);
}

// Reports each pair of ranges that share a byte once, with the one that begins later as the place
// of the finding.
void Checker::Overlaps() {
  std::sort(areas_.begin(), areas_.end(),
            [](const Area& a, const Area& b) { return a.begin < b.begin; });
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    // The areas are sorted by their start, so the first one that begins at or past the end of area
    // i ends the search for it. Ranges that only touch do not overlap: one that ends at 200 and
    // one that begins at 200 give nothing.
    for (std::size_t j = i + 1; j < areas_.size() && areas_[j].begin < areas_[i].end; ++j) {
      const Area& a = areas_[i];
      const Area& b = areas_[j];
      // The field is the name up to the first blank, so a string's range gives its field without
      // the quoted text; a name without a blank is taken whole. Ranges are printed with their last
      // byte, hence end - 1, which is in range because no area is empty.
      Add(finding::kOverlap, b.begin, b.name.substr(0, b.name.find(' ')),
          a.name + " (" + Hex(a.begin) + ".." + Hex(a.end - 1) + ") runs into " + b.name + " (" +
              Hex(b.begin) + ".." + Hex(b.end - 1) + ")",
          {{"first begins", a.begin}, {"first ends", a.end}, {"second begins", b.begin}});
    }
  }
}

void Checker::Run() {
  // The bytes of a font are PostScript text: no field of them means anything.
  const bool type1 = StartsAsType1Font({image_.buffer(), std::min<std::size_t>(size_, 16)});
  // Comes before the test for a font, because a font gets its one finding from there. A PFM that
  // is refused still goes through the steps below, so that its other findings are listed too.
  Refusals(type1);
  if (type1) return;
  FileKind();
  // With no bytes, each field would read as 0 and the steps below would report nothing but that.
  if (size_ == 0) return;
  Header();
  Strings();
  Extension();
  Metrics();
  Leading();
  Widths();
  Origins();
  PairTable();
  TrackTable();
  // Last, when the steps above have noted their ranges.
  Overlaps();
}

}  // namespace

// Settles the places the checks work from. Also callable on its own; the Checker takes the result
// as it is and does not work it out again.
PfmReading ReadPfm(const PfmImage& image, CheckFor check_for) {
  PfmReading reading;
  // Kept even when the other place is chosen below, because Refusals compares the two modes.
  reading.default_extension = DefaultExtensionOffset(image);
  const bool postscript_but_for_case =
      PostScriptButForCase(CStringAt(image, image.U16(header::dfDevice)));
  // Right after the header with --font, and in the other case too when the device is "PostScript"
  // but for its case, since that is a PostScript font's file. For any other device without --font
  // the default mode's place holds.
  reading.extension = postscript_but_for_case || check_for == CheckFor::kFontMode
                          ? SizeOf(kPfmHeader)
                          : reading.default_extension;
  // The offset is narrowed to its low 16 bits, so a stored 65536 counts as none, and `metrics`
  // stays unset below.
  const auto metrics = static_cast<std::uint16_t>(
      ExtensionField(image, reading.extension, extension::dfExtMetricsOffset));
  if (metrics != 0) reading.metrics = metrics;
  reading.first = image.U8(header::dfFirstChar);
  reading.last = image.U8(header::dfLastChar);
  reading.charset = image.U8(header::dfCharset);
  reading.widths = ExtensionField(image, reading.extension, extension::dfExtentTable);
  const std::uint32_t pairs = ExtensionField(image, reading.extension, extension::dfPairKernTable);
  // The number of pairs is in the EXTTEXTMETRIC, so a table without one is left with no count.
  if (pairs != 0 && reading.metrics) {
    reading.pair_count = MetricField(image, metrics, etm::etmKernPairs);
    reading.pair_records = pairs;
    // With a count of 0 there is no count word to tell apart, and pair_records stays at the
    // table's start. Otherwise it moves past that word if PairRecords finds one, which is how
    // PairTable can tell.
    if (reading.pair_count != 0) {
      reading.pair_records = PairRecords(image, pairs, reading.pair_count).first;
    }
  }
  return reading;
}

// The Checker lives for this one statement. Its findings are added behind those the report already
// holds.
void CheckPfm(const PfmImage& image, CheckFor check_for, FileReport& report) {
  Checker(image, check_for, report).Run();
}

}  // namespace kelmetra
