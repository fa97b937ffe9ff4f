// The CFF table of one font: no CID, no subroutines. Every structure is
// written in its smallest form, and nothing depends on the run: the same
// font gives the same bytes.
#include "cff/cff_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cff/cff_font.h"
#include "cff/cff_strings.h"
#include "glyphs/name_hash.h"

namespace kelmetra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The two-byte operators carry 12 before their number.
constexpr int Escaped(int op) { return 0x0c00 | op; }

enum DictOperator : int {
  kVersion = 0,
  kNotice = 1,
  kFullName = 2,
  kFamilyName = 3,
  kWeight = 4,
  kFontBBox = 5,
  kBlueValues = 6,
  kOtherBlues = 7,
  kFamilyBlues = 8,
  kFamilyOtherBlues = 9,
  kStdHW = 10,
  kStdVW = 11,
  kCharset = 15,
  kEncoding = 16,
  kCharStrings = 17,
  kPrivate = 18,
  kDefaultWidthX = 20,
  kNominalWidthX = 21,
  kCopyright = Escaped(0),
  kIsFixedPitch = Escaped(1),
  kItalicAngle = Escaped(2),
  kUnderlinePosition = Escaped(3),
  kUnderlineThickness = Escaped(4),
  kPaintType = Escaped(5),
  kFontMatrix = Escaped(7),
  kBlueScale = Escaped(9),
  kBlueShift = Escaped(10),
  kBlueFuzz = Escaped(11),
  kStemSnapH = Escaped(12),
  kStemSnapV = Escaped(13),
  kForceBold = Escaped(14),
  kLanguageGroup = Escaped(17),
  kExpansionFactor = Escaped(18),
};

constexpr std::uint8_t kEndchar = 14;
constexpr double kDefaultUnitScale = 0.001;
constexpr std::size_t kMaxNameLength = 63;
constexpr std::uint32_t kMaxSid = 64999;
constexpr std::size_t kDefaultCandidates = 64;

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutOffset(Bytes& out, std::uint32_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

int OffsetSize(std::uint32_t largest) {
  if (largest < 0x100) return 1;
  if (largest < 0x10000) return 2;
  if (largest < 0x1000000) return 3;
  return 4;
}

// floor, ceil and the test for a whole number, exact to the sign of zero,
// without the call into the C library that std::floor takes here: they
// are asked of every glyph's width and extrema.
double Floor(double value) {
  if (!(std::fabs(value) < 0x1p52)) return value;  // whole already, or not a number
  const auto truncated = static_cast<double>(static_cast<std::int64_t>(value));
  const double floor = truncated > value ? truncated - 1 : truncated;
  return floor == 0 ? std::copysign(0.0, value) : floor;
}

double Ceil(double value) {
  if (!(std::fabs(value) < 0x1p52)) return value;
  const auto truncated = static_cast<double>(static_cast<std::int64_t>(value));
  const double ceil = truncated < value ? truncated + 1 : truncated;
  return ceil == 0 ? std::copysign(0.0, value) : ceil;
}

bool IsWhole(double value) { return Floor(value) == value; }

// A number for a message, in its shortest exact form.
std::string Shown(double value) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// The integer forms that DICTs and charstrings share, 0 bytes when none fits.
int SmallIntegerSize(double value) {
  if (!IsWhole(value) || std::fabs(value) > 1131) return 0;
  return std::fabs(value) <= 107 ? 1 : 2;
}

std::uint8_t* PutSmallInteger(std::uint8_t* at, int value) {
  if (value >= -107 && value <= 107) {
    *at++ = static_cast<std::uint8_t>(value + 139);
  } else if (value > 0) {
    value -= 108;
    *at++ = static_cast<std::uint8_t>(247 + value / 256);
    *at++ = static_cast<std::uint8_t>(value % 256);
  } else {
    value = -value - 108;
    *at++ = static_cast<std::uint8_t>(251 + value / 256);
    *at++ = static_cast<std::uint8_t>(value % 256);
  }
  return at;
}

void AppendSmallInteger(Bytes& out, int value) {
  std::uint8_t bytes[2];
  out.insert(out.end(), bytes, PutSmallInteger(bytes, value));
}

// A charstring operand at `at`, as AppendCharstringNumber writes it; returns
// its end.
std::uint8_t* PutCharstringNumber(std::uint8_t* at, double value) {
  switch (CharstringNumberSize(value)) {
    case 1:
    case 2: return PutSmallInteger(at, static_cast<int>(value));
    case 3: {
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
      *at++ = 28;
      *at++ = static_cast<std::uint8_t>(v >> 8);
      *at++ = static_cast<std::uint8_t>(v);
      return at;
    }
    case 5: {
      const auto fixed = static_cast<std::uint32_t>(
          static_cast<std::int32_t>(std::nearbyint(value * 65536)));
      *at++ = 255;
      for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(fixed >> shift);
      return at;
    }
    default:
      throw CffError("the charstring operand " + Shown(value) +
                     " is outside the range of a charstring");
  }
}

// The packed decimal of a DICT real: its characters, one nibble each, "E-"
// counting as one. The shortest digits that read back as the same double,
// placed as a plain decimal or with an exponent, whichever is shorter.
std::string DecimalText(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                              std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // value = digits × 10^shift
  int shift = exponent - static_cast<int>(digits.size() - 1);

  std::string plain;
  if (shift >= 0) {
    plain = digits + std::string(static_cast<std::size_t>(shift), '0');
  } else {
    int before_point = static_cast<int>(digits.size()) + shift;
    if (before_point > 0) {
      plain = digits;
      plain.insert(static_cast<std::size_t>(before_point), 1, '.');
    } else {
      plain.assign(1, '.');
      plain.append(static_cast<std::size_t>(-before_point), '0');
      plain += digits;
    }
  }
  std::string scientific = digits;
  if (shift != 0) {
    scientific.push_back(shift > 0 ? 'E' : '-');  // "-" after the digits: the E- nibble
    scientific += std::to_string(shift > 0 ? shift : -shift);
  }
  std::string chosen = scientific.size() < plain.size() ? scientific : plain;
  if (value < 0) chosen.insert(chosen.begin(), '~');  // the minus nibble
  return chosen;
}

int RealSize(const std::string& text) {
  // One byte for the prefix 30, then the nibbles with the terminator.
  return 1 + static_cast<int>(text.size() + 2) / 2;
}

void AppendReal(Bytes& out, const std::string& text) {
  out.push_back(30);
  std::vector<std::uint8_t> nibbles;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      nibbles.push_back(static_cast<std::uint8_t>(c - '0'));
    else if (c == '.')
      nibbles.push_back(0xa);
    else if (c == 'E')
      nibbles.push_back(0xb);
    else if (c == '-')
      nibbles.push_back(0xc);
    else
      nibbles.push_back(0xe);
  }
  nibbles.push_back(0xf);
  if (nibbles.size() % 2 != 0) nibbles.push_back(0xf);
  for (std::size_t i = 0; i < nibbles.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
}

int DictIntegerSize(double value) {
  if (int small = SmallIntegerSize(value)) return small;
  if (!IsWhole(value)) return 0;
  if (value >= -32768 && value <= 32767) return 3;
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max())
    return 5;
  return 0;
}

int DictNumberSize(double value) {
  int integer = DictIntegerSize(value);
  return integer != 0 ? integer : RealSize(DecimalText(value));
}

// The DICT being written, operands then operator.
class Dict {
 public:
  Dict& Number(double value) {
    AppendDictNumber(bytes_, value);
    return *this;
  }
  Dict& Delta(const std::vector<double>& values) {
    double previous = 0;
    for (double value : values) {
      Number(value - previous);
      previous = value;
    }
    return *this;
  }
  void Op(int op) {
    if (op > 0xff) bytes_.push_back(12);
    bytes_.push_back(static_cast<std::uint8_t>(op));
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The size of an INDEX of `count` items of `data` bytes in all.
std::uint32_t IndexSize(std::size_t count, std::size_t data) {
  if (count == 0) return 2;
  const auto size = static_cast<std::uint32_t>(OffsetSize(static_cast<std::uint32_t>(data) + 1));
  return 3 + size * static_cast<std::uint32_t>(count + 1) + static_cast<std::uint32_t>(data);
}

// Writes at `at` an INDEX's count, offset size and offsets, from the items'
// sizes as `size(i)` gives them; returns where the items' bytes go.
template <typename Size>
std::uint8_t* PutIndexHead(std::uint8_t* at, std::size_t count, std::size_t data, Size size) {
  *at++ = static_cast<std::uint8_t>(count >> 8);
  *at++ = static_cast<std::uint8_t>(count);
  if (count == 0) return at;
  const int offset_size = OffsetSize(static_cast<std::uint32_t>(data) + 1);
  *at++ = static_cast<std::uint8_t>(offset_size);
  // A loop for each offset size, its stores unrolled.
  auto put = [&]<int kSize>() {
    std::uint32_t offset = 1;
    for (std::size_t i = 0;; ++i) {
      for (int shift = (kSize - 1) * 8; shift >= 0; shift -= 8)
        *at++ = static_cast<std::uint8_t>(offset >> shift);
      if (i == count) break;
      offset += static_cast<std::uint32_t>(size(i));
    }
  };
  switch (offset_size) {
    case 1: put.template operator()<1>(); break;
    case 2: put.template operator()<2>(); break;
    case 3: put.template operator()<3>(); break;
    default: put.template operator()<4>(); break;
  }
  return at;
}

// An INDEX of one item at `at`; returns its end.
std::uint8_t* PutIndexOf(std::uint8_t* at, std::span<const std::uint8_t> item) {
  std::uint8_t* data = PutIndexHead(at, 1, item.size(), [&](std::size_t) { return item.size(); });
  return std::copy(item.begin(), item.end(), data);
}

// A name's bytes at `at`; returns their end. Most are glyph names of a few
// bytes: those of four to sixteen in two overlapping copies, not a call.
std::uint8_t* PutName(std::uint8_t* at, std::string_view name) {
  const std::size_t size = name.size();
  if (size >= 8 && size <= 16) {
    std::memcpy(at, name.data(), 8);
    std::memcpy(at + size - 8, name.data() + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(at, name.data(), 4);
    std::memcpy(at + size - 4, name.data() + size - 4, 4);
  } else if (size != 0) {
    std::memcpy(at, name.data(), size);
  }
  return at + size;
}

// The font's own strings, numbered after the predefined ones in the order
// they are first asked for. The texts are the font's, which outlives this.
class Strings {
 public:
  // `expected`: about how many strings the font asks for, to size the table.
  explicit Strings(std::size_t expected) { Rehash(expected); }

  std::uint32_t Sid(std::string_view text) {
    const std::uint32_t hash = NameHash(text);
    if (auto standard = CffStandardSid(text, hash)) return *standard;
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const std::uint16_t item = slots_[at];
      if (item != kEmpty) {
        if (SameName(items_[item], text))
          return static_cast<std::uint32_t>(kCffStandardStringCount) + item;
        continue;
      }
      const auto sid = static_cast<std::uint32_t>(kCffStandardStringCount + items_.size());
      if (sid > kMaxSid)
        throw CffError("the font has more than " + std::to_string(kMaxSid + 1) + " strings");
      slots_[at] = static_cast<std::uint16_t>(items_.size());
      items_.push_back(text);
      data_ += text.size();
      if (2 * items_.size() > slots_.size()) Rehash(items_.size());
      return sid;
    }
  }

  std::uint32_t IndexBytes() const { return IndexSize(items_.size(), data_); }
  // The String INDEX at `at`; returns its end.
  std::uint8_t* PutIndex(std::uint8_t* at) const {
    std::uint8_t* data = PutIndexHead(at, items_.size(), data_,
                                      [&](std::size_t i) { return items_[i].size(); });
    for (std::string_view item : items_) data = PutName(data, item);
    return data;
  }

 private:
  // The SID limit keeps every index below it.
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  static_assert(kMaxSid - kCffStandardStringCount < kEmpty);

  // Room for `count` strings, at most half full.
  void Rehash(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    for (std::size_t item = 0; item < items_.size(); ++item) {
      std::size_t at = NameHash(items_[item]) & mask_;
      while (slots_[at] != kEmpty) at = (at + 1) & mask_;
      slots_[at] = static_cast<std::uint16_t>(item);
    }
  }

  std::vector<std::uint16_t> slots_;  // indices into items_
  std::size_t mask_ = 0;
  std::vector<std::string_view> items_;
  std::size_t data_ = 0;
};

std::string Shown(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      shown.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

void CheckFontName(const std::string& name) {
  if (name.empty()) throw CffError("the font has no FontName");
  if (name.size() > kMaxNameLength)
    throw CffError("the FontName \"" + Shown(name) + "\" has " + std::to_string(name.size()) +
                   " characters, more than " + std::to_string(kMaxNameLength));
  for (unsigned char c : name) {
    // PostScript's delimiters and anything but printable ASCII cannot be in a name.
    if (c < 33 || c > 126 || std::strchr("[](){}<>/%", c) != nullptr)
      throw CffError("the FontName \"" + Shown(name) +
                     "\" holds a character that a FontName cannot have");
  }
}

[[noreturn]] void NotFinite(std::string_view what) {
  throw CffError("the font's " + std::string(what) + " is not a finite number");
}

// Inline: it is asked of every glyph's width and extrema.
inline void CheckFinite(double value, std::string_view what) {
  if (!std::isfinite(value)) [[unlikely]]
    NotFinite(what);
}

// The scale of a FontMatrix [s 0 0 s 0 0]; an oblique, stretched, flipped or
// moved matrix has no place in the CFF here.
double UniformScale(const std::array<double, 6>& m) {
  for (double value : m) CheckFinite(value, "FontMatrix");
  if (!(m[0] > 0 && m[0] == m[3] && m[1] == 0 && m[2] == 0 && m[4] == 0 && m[5] == 0)) {
    std::string shown;
    for (double value : m) {
      if (!shown.empty()) shown.push_back(' ');
      shown += Shown(value);
    }
    throw CffError("the FontMatrix [" + shown + "] is not a uniform scale");
  }
  return m[0];
}

// charset: format 0 lists every SID, formats 1 and 2 list runs of
// consecutive SIDs with an 8-bit or a 16-bit count.
Bytes CharsetBytes(const std::vector<std::uint32_t>& sids) {
  // The longest runs of consecutive SIDs after .notdef's, in one pass:
  // formats 1 and 2 cut each into pieces of at most 256 or 65536.
  struct Run {
    std::uint32_t first, length;
  };
  std::vector<Run> runs;
  for (std::size_t i = 1; i < sids.size(); ++i) {
    if (!runs.empty() && sids[i] == runs.back().first + runs.back().length)
      ++runs.back().length;
    else
      runs.push_back({sids[i], 1});
  }
  // `take` gets each piece's first SID and how many follow it.
  auto pieces = [&](std::uint32_t most, auto take) {
    for (const Run& run : runs) {
      for (std::uint32_t done = 0; done < run.length; done += most)
        take(run.first + done, std::min(most, run.length - done) - 1);
    }
  };
  std::size_t count1 = 0, count2 = 0;
  for (const Run& run : runs) {
    count1 += (run.length + 0xff) / 0x100;
    count2 += (std::size_t{run.length} + 0xffff) / 0x10000;
  }
  std::size_t size0 = 1 + 2 * (sids.size() - 1);
  std::size_t size1 = 1 + 3 * count1;
  std::size_t size2 = 1 + 4 * count2;
  // Sized first, then written in place.
  Bytes out(std::min({size0, size1, size2}));
  std::uint8_t* at = out.data();
  auto put16 = [&at](std::uint32_t value) {
    *at++ = static_cast<std::uint8_t>(value >> 8);
    *at++ = static_cast<std::uint8_t>(value);
  };
  if (size0 <= size1 && size0 <= size2) {
    *at++ = 0;
    for (std::size_t i = 1; i < sids.size(); ++i) put16(sids[i]);
  } else if (size1 <= size2) {
    *at++ = 1;
    pieces(0x100, [&](std::uint32_t first, std::uint32_t left) {
      put16(first);
      *at++ = static_cast<std::uint8_t>(left);
    });
  } else {
    *at++ = 2;
    pieces(0x10000, [&](std::uint32_t first, std::uint32_t left) {
      put16(first);
      put16(left);
    });
  }
  if (at != out.data() + out.size()) throw std::logic_error("the charset's size is not its bytes'");
  return out;
}

// A custom Encoding. Its codes are given to glyphs 1, 2, ... in order, one
// each, so they cover the glyphs before the first one without a code (and
// the lowest code of each); every other code is a supplement naming its
// glyph by SID. Format 0 lists the codes, format 1 runs of consecutive ones.
Bytes EncodingBytes(const CffFont& font, const std::vector<std::uint32_t>& sids) {
  std::size_t count = font.glyphs.size();
  std::vector<int> primary(count, -1);
  std::vector<std::pair<int, std::uint32_t>> supplements;  // code, glyph
  for (int code = 0; code < 256; ++code) {
    std::int32_t glyph = font.encoding[static_cast<std::size_t>(code)];
    if (glyph < 0) continue;
    if (static_cast<std::size_t>(glyph) >= count)
      throw CffError("the Encoding gives code " + std::to_string(code) + " glyph " +
                     std::to_string(glyph) + ", past the font's " + std::to_string(count) +
                     " glyphs");
    // A code of .notdef is a code without a glyph.
    if (glyph == 0) continue;
    if (primary[static_cast<std::size_t>(glyph)] < 0)
      primary[static_cast<std::size_t>(glyph)] = code;
    else
      supplements.emplace_back(code, static_cast<std::uint32_t>(glyph));
  }
  std::size_t covered = 0;  // glyphs 1..covered take their codes in order
  while (covered + 1 < count && covered < 0xff && primary[covered + 1] >= 0) ++covered;
  for (std::size_t glyph = covered + 1; glyph < count; ++glyph)
    if (primary[glyph] >= 0)
      supplements.emplace_back(primary[glyph], static_cast<std::uint32_t>(glyph));
  std::sort(supplements.begin(), supplements.end());
  if (supplements.size() > 0xff)
    throw CffError("the Encoding needs " + std::to_string(supplements.size()) +
                   " supplementary codes, more than a CFF Encoding holds (255)");

  std::vector<std::pair<int, int>> runs;  // first code, codes left
  for (std::size_t glyph = 1; glyph <= covered; ++glyph) {
    int code = primary[glyph];
    if (!runs.empty() && code == runs.back().first + runs.back().second + 1)
      ++runs.back().second;
    else
      runs.emplace_back(code, 0);
  }
  std::uint8_t sup_flag = supplements.empty() ? 0 : 0x80;
  Bytes out;
  if (covered <= 2 * runs.size()) {
    out.push_back(sup_flag | 0);
    out.push_back(static_cast<std::uint8_t>(covered));
    for (std::size_t glyph = 1; glyph <= covered; ++glyph)
      out.push_back(static_cast<std::uint8_t>(primary[glyph]));
  } else {
    out.push_back(sup_flag | 1);
    out.push_back(static_cast<std::uint8_t>(runs.size()));
    for (auto [first, left] : runs) {
      out.push_back(static_cast<std::uint8_t>(first));
      out.push_back(static_cast<std::uint8_t>(left));
    }
  }
  if (!supplements.empty()) {
    out.push_back(static_cast<std::uint8_t>(supplements.size()));
    for (auto [code, glyph] : supplements) {
      out.push_back(static_cast<std::uint8_t>(code));
      Put16(out, sids[glyph]);
    }
  }
  return out;
}

Bytes PrivateBytes(const CffPrivate& p, const CffWidths& widths) {
  Dict dict;
  auto array = [&](const std::vector<double>& values, int op, std::string_view name) {
    if (values.empty()) return;
    for (double value : values) CheckFinite(value, name);
    dict.Delta(values).Op(op);
  };
  auto number = [&](const std::optional<double>& value, int op, std::string_view name) {
    if (!value) return;
    CheckFinite(*value, name);
    dict.Number(*value).Op(op);
  };
  array(p.BlueValues, kBlueValues, "BlueValues");
  array(p.OtherBlues, kOtherBlues, "OtherBlues");
  array(p.FamilyBlues, kFamilyBlues, "FamilyBlues");
  array(p.FamilyOtherBlues, kFamilyOtherBlues, "FamilyOtherBlues");
  number(p.BlueScale, kBlueScale, "BlueScale");
  number(p.BlueShift, kBlueShift, "BlueShift");
  number(p.BlueFuzz, kBlueFuzz, "BlueFuzz");
  number(p.StdHW, kStdHW, "StdHW");
  number(p.StdVW, kStdVW, "StdVW");
  array(p.StemSnapH, kStemSnapH, "StemSnapH");
  array(p.StemSnapV, kStemSnapV, "StemSnapV");
  if (p.ForceBold) dict.Number(*p.ForceBold ? 1 : 0).Op(kForceBold);
  if (p.LanguageGroup) dict.Number(*p.LanguageGroup).Op(kLanguageGroup);
  number(p.ExpansionFactor, kExpansionFactor, "ExpansionFactor");
  if (widths.defaultWidthX != 0) dict.Number(widths.defaultWidthX).Op(kDefaultWidthX);
  if (widths.nominalWidthX != 0) dict.Number(widths.nominalWidthX).Op(kNominalWidthX);
  return dict.bytes();
}

struct Layout {
  std::uint32_t charset = 0, encoding = 0, private_offset = 0, charstrings = 0;
};

Bytes TopDictBytes(const CffFont& font, Strings& strings, const std::array<double, 4>& bbox,
                   const Layout& at, std::uint32_t private_size) {
  Dict dict;
  auto text = [&](const std::string& value, int op) {
    if (!value.empty()) dict.Number(strings.Sid(value)).Op(op);
  };
  text(font.version, kVersion);
  text(font.Notice, kNotice);
  text(font.Copyright, kCopyright);
  text(font.FullName, kFullName);
  text(font.FamilyName, kFamilyName);
  text(font.Weight, kWeight);
  if (font.isFixedPitch) dict.Number(1).Op(kIsFixedPitch);
  if (font.ItalicAngle != 0) dict.Number(font.ItalicAngle).Op(kItalicAngle);
  if (font.UnderlinePosition != -100) dict.Number(font.UnderlinePosition).Op(kUnderlinePosition);
  if (font.UnderlineThickness != 50) dict.Number(font.UnderlineThickness).Op(kUnderlineThickness);
  if (font.PaintType != 0) dict.Number(font.PaintType).Op(kPaintType);
  if (font.FontMatrix[0] != kDefaultUnitScale) {
    for (double value : font.FontMatrix) dict.Number(value);
    dict.Op(kFontMatrix);
  }
  for (double value : bbox) dict.Number(value);
  dict.Op(kFontBBox);
  dict.Number(at.charset).Op(kCharset);
  if (!font.standard_encoding) dict.Number(at.encoding).Op(kEncoding);
  dict.Number(private_size).Number(at.private_offset).Op(kPrivate);
  dict.Number(at.charstrings).Op(kCharStrings);
  return dict.bytes();
}

}  // namespace

void AppendDictNumber(std::vector<std::uint8_t>& out, double value) {
  if (!std::isfinite(value)) throw CffError("a DICT value is not a finite number");
  if (value == 0) value = 0;  // no minus on zero
  // A whole number keeps an integer form even where a decimal would be
  // shorter (1E6): readers want integers for offsets, sizes and SIDs.
  int integer = DictIntegerSize(value);
  if (integer != 0) {
    auto v = static_cast<std::int32_t>(value);
    if (integer <= 2) {
      AppendSmallInteger(out, v);
    } else if (integer == 3) {
      out.push_back(28);
      Put16(out, static_cast<std::uint16_t>(v));
    } else {
      out.push_back(29);
      PutOffset(out, static_cast<std::uint32_t>(v), 4);
    }
    return;
  }
  AppendReal(out, DecimalText(value));
}

int CharstringNumberSize(double value) {
  if (!std::isfinite(value)) return 0;
  if (int small = SmallIntegerSize(value)) return small;
  if (IsWhole(value) && value >= -32768 && value <= 32767) return 3;
  double fixed = std::nearbyint(value * 65536);
  if (IsWhole(value) || fixed < std::numeric_limits<std::int32_t>::min() ||
      fixed > std::numeric_limits<std::int32_t>::max())
    return 0;
  return 5;
}

void AppendCharstringNumber(std::vector<std::uint8_t>& out, double value) {
  std::uint8_t bytes[5];
  out.insert(out.end(), bytes, PutCharstringNumber(bytes, value));
}

namespace {

// The choice is made on the widths as integers where they are all whole, as
// a font's nearly always are, and on doubles otherwise: one algorithm, the
// same choice, without a test for whole numbers at every step.
template <typename Number>
constexpr bool kIntegral = std::is_integral_v<Number>;

template <typename Number>
bool IsWholeNumber(Number value) {
  if constexpr (kIntegral<Number>) {
    return true;
  } else {
    return IsWhole(value);
  }
}

template <typename Number>
struct DistinctWidth {
  Number width;
  std::size_t count;
};

// The widths' values, ascending, each with how often it is used. Whole
// widths within a short span, as a font's are, are counted in place;
// any others sorted.
template <typename Number>
std::vector<DistinctWidth<Number>> DistinctWidths(std::span<const Number> widths) {
  std::vector<DistinctWidth<Number>> distinct;
  Number low = widths.front(), high = widths.front();
  bool whole = true;
  for (Number width : widths) {
    // A negative zero takes the sort, which keeps it as it is.
    if constexpr (!kIntegral<Number>)
      whole = whole && IsWhole(width) && !(width == 0 && std::signbit(width));
    low = std::min(low, width);
    high = std::max(high, width);
  }
  if (whole &&
      static_cast<double>(high - low) < 4.0 * static_cast<double>(widths.size()) + 4096) {
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(high - low) + 1, 0);
    for (Number width : widths) ++counts[static_cast<std::size_t>(width - low)];
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] != 0) distinct.push_back({low + static_cast<Number>(i), counts[i]});
    }
    return distinct;
  }
  std::vector<Number> sorted(widths.begin(), widths.end());
  std::sort(sorted.begin(), sorted.end());
  for (Number width : sorted) {
    if (!distinct.empty() && distinct.back().width == width)
      ++distinct.back().count;
    else
      distinct.push_back({width, 1});
  }
  return distinct;
}

// CharstringNumberSize of a whole number.
template <typename Number>
int WholeOperandSize(Number value) {
  const Number size = value < 0 ? -value : value;
  if (size <= 107) return 1;
  if (size <= 1131) return 2;
  return value >= -32768 && value <= 32767 ? 3 : 0;
}

template <typename Number>
CffWidths ChooseWidthsOf(std::span<const Number> widths) {
  using Distinct = DistinctWidth<Number>;
  const std::vector<Distinct> distinct = DistinctWidths(widths);
  // The whole widths by value, with running counts, for counting the ones
  // within reach of each nominal width.
  std::vector<Number> whole;
  std::vector<std::size_t> running{0};
  whole.reserve(distinct.size());
  running.reserve(distinct.size() + 1);
  std::size_t fractional = 0;
  for (const Distinct& d : distinct) {
    if (IsWholeNumber(d.width)) {
      whole.push_back(d.width);
      running.push_back(running.back() + d.count);
    } else {
      fractional += d.count;
    }
  }
  // The whole widths from `low` to `high`, for bounds that only rise from
  // one call to the next: the places move on, never back.
  struct Within {
    const std::vector<Number>& whole;
    const std::vector<std::size_t>& running;
    std::size_t first = 0, last = 0;
    std::size_t operator()(Number low, Number high) {
      while (first < whole.size() && whole[first] < low) ++first;
      if (last < first) last = first;
      while (last < whole.size() && whole[last] <= high) ++last;
      return running[last] - running[first];
    }
  };
  Within two_bytes{whole, running}, one_byte{whole, running};
  auto entry_size = [](Number value) {
    return value == 0 ? 0 : DictNumberSize(static_cast<double>(value)) + 1;
  };
  // The candidates for the default width, most used first: a width used
  // n times saves at most 5n bytes, which ends the search early. Only the
  // 64 most used are tried, so that a font of thousands of widths each
  // used once costs no more than a real one; a width used less than those
  // can save a few bytes at most.
  struct Candidate {
    Number width;
    std::size_t count;
    std::ptrdiff_t entry;  // the Private DICT entry's bytes
    bool whole;
  };
  std::vector<Distinct> by_use = distinct;
  std::stable_sort(by_use.begin(), by_use.end(),
                   [](const Distinct& a, const Distinct& b) { return a.count > b.count; });
  if (by_use.size() > kDefaultCandidates) by_use.resize(kDefaultCandidates);
  std::vector<Candidate> candidates;
  candidates.reserve(by_use.size());
  // No default saves more than its glyphs' operands of three bytes at most
  // (five for fractional widths) less its entry: a nominal width whose cost
  // is past the best by that much needs no look at the candidates.
  std::ptrdiff_t most_saving = 0;
  for (const Distinct& d : by_use) {
    candidates.push_back({d.width, d.count, entry_size(d.width), IsWholeNumber(d.width)});
    const Candidate& c = candidates.back();
    most_saving = std::max(most_saving, static_cast<std::ptrdiff_t>((c.whole ? 3 : 5) * c.count) -
                                            c.entry);
  }

  // The total is constant between the points where a width enters or leaves
  // the reach of the one- and two-byte forms, or the nominal width's own
  // entry changes size; its least value is at one of those points. Each
  // step's points are in order already: merged, not sorted.
  const Number low_width = distinct.front().width, high_width = distinct.back().width;
  Number widest_reach;  // the lowest nominal width that reaches the widest
  if constexpr (kIntegral<Number>) {
    widest_reach = high_width - 32767;
  } else {
    widest_reach = Floor(high_width) - 32767;
  }
  std::vector<Number> nominals{-32768, -1131, -107, 0, 1, 108, 1132, 32768, widest_reach};
  std::sort(nominals.begin(), nominals.end());
  nominals.reserve(nominals.size() + 4 * whole.size());
  for (Number step : {-1131, -107, 108, 1132}) {
    const auto middle = static_cast<std::ptrdiff_t>(nominals.size());
    for (Number w : whole) nominals.push_back(w + step);
    std::inplace_merge(nominals.begin(), nominals.begin() + middle, nominals.end());
  }
  nominals.erase(std::unique(nominals.begin(), nominals.end()), nominals.end());

  std::size_t total = widths.size();
  std::size_t whole_count = total - fractional;
  std::size_t best_cost = std::numeric_limits<std::size_t>::max();
  CffWidths best;
  // Every nominal width is whole, as the points are: from whole widths an
  // operand is whole, and within reach where it fits 16 bits.
  auto reaches = [fractional](Number width, Number nominal) {
    const Number operand = width - nominal;
    if (fractional == 0) return operand >= -32768 && operand <= 32767;
    return CharstringNumberSize(static_cast<double>(operand)) != 0;
  };
  // A whole nominal width's Private DICT entry: its integer form and the
  // operator.
  auto nominal_entry = [&](Number nominal) {
    const Number size = nominal < 0 ? -nominal : nominal;
    if (size > 32767) return entry_size(nominal);
    return nominal == 0 ? 0 : (size <= 107 ? 1 : size <= 1131 ? 2 : 3) + 1;
  };
  for (Number nominal : nominals) {
    if (!reaches(low_width, nominal) || !reaches(high_width, nominal)) continue;
    std::size_t cost = 3 * whole_count - two_bytes(nominal - 1131, nominal + 1131) -
                       one_byte(nominal - 107, nominal + 107) + 5 * fractional +
                       static_cast<std::size_t>(nominal_entry(nominal));
    if (best_cost != std::numeric_limits<std::size_t>::max() &&
        cost >= best_cost + static_cast<std::size_t>(most_saving))
      continue;
    // The default saves its glyphs' operands and costs its own entry.
    std::ptrdiff_t saving = 0;
    Number chosen_default = 0;
    for (const Candidate& d : candidates) {
      if (static_cast<std::ptrdiff_t>(5 * d.count) <= saving) break;
      const int operand = d.whole ? WholeOperandSize(d.width - nominal)
                                  : CharstringNumberSize(static_cast<double>(d.width - nominal));
      std::ptrdiff_t s = static_cast<std::ptrdiff_t>(d.count) * operand - d.entry;
      if (s > saving) {
        saving = s;
        chosen_default = d.width;
      }
    }
    std::size_t net = cost - static_cast<std::size_t>(saving);
    if (net < best_cost) {
      best_cost = net;
      best = {static_cast<double>(chosen_default), static_cast<double>(nominal)};
    }
  }
  if (best_cost == std::numeric_limits<std::size_t>::max())
    throw CffError("the glyph widths span more than a charstring can give (from " +
                   Shown(static_cast<double>(low_width)) + " to " +
                   Shown(static_cast<double>(high_width)) + ")");
  return best;
}

// Whole widths well within 32 bits, with no negative zero: the integer
// choice is the same, as every value it takes is exact either way.
bool IntegerWidths(std::span<const double> widths, std::vector<std::int64_t>& integers) {
  integers.reserve(widths.size());
  for (double width : widths) {
    if (!(std::fabs(width) < 0x1p30)) return false;
    const auto integer = static_cast<std::int64_t>(width);
    if (static_cast<double>(integer) != width || (width == 0 && std::signbit(width))) return false;
    integers.push_back(integer);
  }
  return true;
}

}  // namespace

CffWidths ChooseWidths(std::span<const double> widths) {
  if (widths.empty()) return {};
  for (double width : widths) CheckFinite(width, "glyph width");
  if (std::vector<std::int64_t> integers; IntegerWidths(widths, integers))
    return ChooseWidthsOf<std::int64_t>(integers);
  return ChooseWidthsOf<double>(widths);
}

// What the table's writing needs once the font is checked: the small
// structures made, the charstrings' sizes and where each part goes.
struct CffTable::Parts {
  const CffFont& font;
  Strings strings;
  std::vector<std::uint32_t> sids;  // by glyph
  std::vector<double> widths;  // whole, as the charstrings give them
  CffWidths chosen;
  std::vector<std::uint8_t> width_sizes;  // the width operand's bytes, 0 for the default
  std::size_t charstring_data = 0;
  Bytes top, charset, encoding, private_dict;
  Layout at;
  std::uint32_t total = 0;

  Parts(const CffFont& f, std::size_t expected_strings) : font(f), strings(expected_strings) {}
  std::size_t CharstringSize(std::size_t i) const {
    return width_sizes[i] + std::max<std::size_t>(font.glyphs[i].charstring.size(), 1);
  }
};

CffTable::CffTable(CffTable&&) noexcept = default;
CffTable& CffTable::operator=(CffTable&&) noexcept = default;
CffTable::~CffTable() = default;

CffTable::CffTable(const CffFont& font) {
  CheckFontName(font.FontName);
  const std::vector<CffGlyph>& glyphs = font.glyphs;
  if (glyphs.empty() || glyphs.front().name != ".notdef")
    throw CffError("the font's first glyph is not .notdef");
  if (glyphs.size() > 0xffff)
    throw CffError("the font has " + std::to_string(glyphs.size()) +
                   " glyphs, more than a CFF holds (65535)");
  UniformScale(font.FontMatrix);
  CheckFinite(font.ItalicAngle, "ItalicAngle");
  CheckFinite(font.UnderlinePosition, "UnderlinePosition");
  CheckFinite(font.UnderlineThickness, "UnderlineThickness");

  // The box of every outline, rounded outward; all zero without one. The
  // rounding is monotonic: the extrema's, rounded once, are the rounded
  // extrema's (but for the sign of a zero, which the DICT's integer form
  // does not keep).
  std::array<double, 4> bbox{0, 0, 0, 0};
  bool any_outline = false;
  for (const CffGlyph& glyph : glyphs) {
    if (!glyph.has_outline) continue;
    // x - x is 0 for a finite x and NaN for any other.
    if (!((glyph.x_min - glyph.x_min) + (glyph.y_min - glyph.y_min) +
              (glyph.x_max - glyph.x_max) + (glyph.y_max - glyph.y_max) ==
          0)) [[unlikely]]
      NotFinite("glyph extrema");
    if (!any_outline) {
      bbox = {glyph.x_min, glyph.y_min, glyph.x_max, glyph.y_max};
      any_outline = true;
    } else {
      bbox = {std::min(bbox[0], glyph.x_min), std::min(bbox[1], glyph.y_min),
              std::max(bbox[2], glyph.x_max), std::max(bbox[3], glyph.y_max)};
    }
  }
  if (any_outline) bbox = {Floor(bbox[0]), Floor(bbox[1]), Ceil(bbox[2]), Ceil(bbox[3])};

  parts_ = std::make_unique<Parts>(font, glyphs.size() + 6);
  Parts& p = *parts_;
  // The Top DICT's strings take the first SIDs, the glyph names the next.
  Strings& strings = p.strings;
  for (const std::string* text : {&font.version, &font.Notice, &font.Copyright, &font.FullName,
                                  &font.FamilyName, &font.Weight})
    if (!text->empty()) strings.Sid(*text);
  std::vector<std::uint32_t>& sids = p.sids;
  sids.reserve(glyphs.size());
  {
    // A name is a glyph's only key: the glyph that has each SID.
    std::vector<std::uint32_t> glyph_of(kCffStandardStringCount + glyphs.size() + 6, UINT32_MAX);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const std::string& name = glyphs[i].name;
      if (name.empty()) throw CffError("glyph " + std::to_string(i) + " has no name");
      std::uint32_t sid = strings.Sid(name);
      if (glyph_of[sid] != UINT32_MAX)
        throw CffError("the glyph name \"" + Shown(name) + "\" is given to glyphs " +
                       std::to_string(glyph_of[sid]) + " and " + std::to_string(i));
      glyph_of[sid] = static_cast<std::uint32_t>(i);
      sids.push_back(sid);
    }
  }

  std::vector<double>& widths = p.widths;
  widths.reserve(glyphs.size());
  // Whole units, rounded half up: the advance FreeType's Type 1 loader
  // gives the font (a width made with div is not whole), as the AFM and
  // the hmtx table have it.
  for (const CffGlyph& glyph : glyphs) {
    CheckFinite(glyph.width, "glyph width");
    widths.push_back(Floor(glyph.width + 0.5));
  }
  p.chosen = ChooseWidths(widths);

  // Each charstring: the width operand unless the default, then the
  // glyph's own (an empty glyph still needs its end).
  p.width_sizes.assign(glyphs.size(), 0);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (widths[i] != p.chosen.defaultWidthX) {
      // Whole, as the widths and the nominal width are.
      const int size = WholeOperandSize(widths[i] - p.chosen.nominalWidthX);
      if (size == 0) {
        std::uint8_t bytes[5];
        PutCharstringNumber(bytes, widths[i] - p.chosen.nominalWidthX);  // throws the reason
      }
      p.width_sizes[i] = static_cast<std::uint8_t>(size);
    }
    p.charstring_data += p.CharstringSize(i);
  }

  p.charset = CharsetBytes(sids);
  if (!font.standard_encoding) p.encoding = EncodingBytes(font, sids);
  p.private_dict = PrivateBytes(font.private_dict, p.chosen);

  // The Top DICT holds the offsets of what follows it, and its own size
  // moves them: settle it from below, as its size only grows with them.
  const std::uint32_t head = 4 + IndexSize(1, font.FontName.size());
  std::uint32_t top_size = 0;
  Layout& at = p.at;
  for (;;) {
    std::uint32_t strings_at = head + top_size;
    // The strings are all known: the Top DICT's before its first writing.
    std::uint32_t after = strings_at + strings.IndexBytes() + 2;  // and the empty Global Subr INDEX
    at.charset = after;
    at.encoding = at.charset + static_cast<std::uint32_t>(p.charset.size());
    at.private_offset = at.encoding + static_cast<std::uint32_t>(p.encoding.size());
    at.charstrings = at.private_offset + static_cast<std::uint32_t>(p.private_dict.size());
    p.top = TopDictBytes(font, strings, bbox, at, static_cast<std::uint32_t>(p.private_dict.size()));
    std::uint32_t size = IndexSize(1, p.top.size());
    if (size == top_size) break;
    top_size = size;
  }
  p.total = at.charstrings + IndexSize(glyphs.size(), p.charstring_data);
}

std::size_t CffTable::size() const { return parts_->total; }

std::span<const std::uint32_t> CffTable::GlyphSids() const { return parts_->sids; }

void CffTable::Put(std::uint8_t* at) const {
  const Parts& p = *parts_;
  const std::uint8_t* const begin = at;
  const CffFont& font = p.font;
  const std::vector<CffGlyph>& glyphs = font.glyphs;
  auto copy = [&at](std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  *at++ = 1;  // major version
  *at++ = 0;  // minor version
  *at++ = 4;  // header size
  *at++ = static_cast<std::uint8_t>(OffsetSize(p.total));
  at = PutIndexOf(at, std::span(reinterpret_cast<const std::uint8_t*>(font.FontName.data()),
                                font.FontName.size()));
  at = PutIndexOf(at, p.top);
  at = p.strings.PutIndex(at);
  *at++ = 0;  // no global subroutines: an empty INDEX
  *at++ = 0;
  copy(p.charset);
  copy(p.encoding);
  copy(p.private_dict);
  at = PutIndexHead(at, glyphs.size(), p.charstring_data,
                    [&p](std::size_t i) { return p.CharstringSize(i); });
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    // The widths are whole: most operands take one of the small forms.
    if (p.width_sizes[i] == 1 || p.width_sizes[i] == 2)
      at = PutSmallInteger(at, static_cast<int>(p.widths[i] - p.chosen.nominalWidthX));
    else if (p.widths[i] != p.chosen.defaultWidthX)
      at = PutCharstringNumber(at, p.widths[i] - p.chosen.nominalWidthX);
    const std::vector<std::uint8_t>& charstring = glyphs[i].charstring;
    if (charstring.empty())
      *at++ = kEndchar;
    else
      copy(charstring);
  }
  // The caller's buffer is not zero-filled: each of its bytes is written here.
  if (at != begin + p.total) throw std::logic_error("the CFF table's bytes are not its layout's");
}

std::vector<std::uint8_t> WriteCffTable(const CffFont& font) {
  const CffTable table(font);
  std::vector<std::uint8_t> out(table.size());
  table.Put(out.data());
  return out;
}

}  // namespace kelmetra
