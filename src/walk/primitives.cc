// Field primitives and listing lines.
#include "walk/primitives.h"

#include <algorithm>
#include <charconv>

#include "afm/afm.h"

namespace kelmetra {
namespace {

// Turns structure rows into listing lines while moving run.field_offset through the image.
// WalkField chooses a primitive by the kind of the row; the primitive prints offset, size, label
// and value, then steps over the field. Notes and remarks are indented to the label column and
// leave the offset alone. Two of the remarks also set run.issues_found, which CompatibilityNotice
// reads, so it has to run after the walks.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A label longer than the column is printed whole and pushes the rest of the line right; the test
// keeps the unsigned subtraction from wrapping.
void Label(Sink& out, std::string_view label, std::size_t column) {
  out.Put(label);
  if (label.size() < column) out.Blanks(column - label.size());
}

// The field's bytes as HexBytes gives them: the little-endian number with
// leading zeros.
std::string_view FieldHex(const Run& run, std::uint8_t size, char (&digits)[8]) {
  // Room for the largest field, so size must not exceed 4. The returned view points into the
  // caller's `digits`.
  std::uint8_t bytes[4] = {};
  for (std::uint8_t i = 0; i < size; ++i) bytes[i] = run.image.U8(run.field_offset + i);
  HexBytes(bytes, size, digits);
  return {digits, std::size_t{size} * 2};
}

// HexBytes of a 16-bit value: its four digits.
struct Hex4Digits {
  explicit Hex4Digits(std::uint16_t value) {
    // Low byte first, because HexBytes reverses the order: 0x1234 is stored as 34 12 and comes out
    // as "1234".
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    HexBytes(bytes, 2, digits);
  }
  // The view points into this object, so it must be used before the object goes away; a temporary
  // lasts to the end of the full expression.
  std::string_view view() const { return {digits, 4}; }
  char digits[4];
};

// Offset, size and label, the label filled to `column` characters.
void Prefix(Sink& out, std::uint16_t offset, std::uint16_t size, std::string_view label,
            std::size_t column) {
  out.Put(Hex4Digits(offset).view());
  out.Put(' ');
  out.Put(Hex4Digits(size).view());
  out.Put(' ');
  Label(out, label, column);
}

}  // namespace

void HexBytes(const std::uint8_t* bytes, std::size_t n, char* out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t byte = bytes[n - 1 - i];
    out[2 * i] = kHexDigits[byte >> 4];
    out[2 * i + 1] = kHexDigits[byte & 0x0F];
  }
}

LabelText& LabelText::operator<<(std::string_view text) {
  // Text beyond the 80 characters is dropped silently. length_ never exceeds the capacity, so the
  // subtraction cannot wrap.
  std::size_t count = std::min(text.size(), sizeof text_ - length_);
  std::copy_n(text.data(), count, text_ + length_);
  length_ += count;
  return *this;
}

LabelText& LabelText::Hex4(std::uint16_t value) { return *this << Hex4Digits(value).view(); }

LabelText& LabelText::Hex2(std::uint8_t value) {
  char digits[2];
  HexBytes(&value, 1, digits);
  // HexBytes writes no terminator, so the length is given.
  return *this << std::string_view(digits, 2);
}

void SectionHeading(Sink& out, std::string_view title) {
  out.EndLine();
  out.Line(title);
  for (std::size_t i = 0; i < title.size(); ++i) out.Put('-');
  out.EndLine();
}

void FieldPrefix(Run& run, std::uint16_t offset, std::uint16_t size, std::string_view label) {
  if (run.verbose) Prefix(run.out, offset, size, label, kLabelColumn);
}

void NumericField(Run& run, std::uint8_t size, std::string_view label) {
  if (run.verbose) {
    FieldPrefix(run, run.field_offset, size, label);
    char digits[8];
    run.out.Put(FieldHex(run, size, digits));
    // Digits and blanks fill 9 columns together, 2 + 7, 4 + 5 or 8 + 1, so the decimals start in
    // one column for every size.
    run.out.Blanks(9 - std::size_t{size} * 2);
    switch (size) {
      // The decimals are signed while the hex shows the raw bits: FFFF stands beside -1.
      case 1: run.out.Decimal(run.image.S8(run.field_offset)); break;
      case 2: run.out.Decimal(run.image.S16(run.field_offset)); break;
      default: run.out.Decimal(run.image.S32(run.field_offset)); break;
    }
    run.out.EndLine();
  }
  // The offset is kept to 16 bits, so 0xFFFF + 2 wraps to 1.
  run.field_offset = static_cast<std::uint16_t>(run.field_offset + size);
}

void FlagField(Run& run, std::string_view label, std::string_view zero, std::string_view one) {
  if (run.verbose) {
    FieldPrefix(run, run.field_offset, 1, label);
    char digits[8];
    run.out.Put(FieldHex(run, 1, digits));
    run.out.Blanks(7);
    std::uint8_t flag = run.image.U8(run.field_offset);
    // Any other value is reported in the line and the walk goes on.
    run.out.Line(flag == 0 ? zero : flag == 1 ? one : "error: must be 0 or 1");
  }
  run.field_offset = static_cast<std::uint16_t>(run.field_offset + 1);
}

void StringOffsetField(Run& run, std::string_view label) {
  if (run.verbose) {
    std::string text = CStringAt(run.image, run.image.U16(run.field_offset));
    // The size shown is that of the string with its terminator, 000B for "PostScript", not that of
    // the 4-byte field that holds its offset.
    FieldPrefix(run, run.field_offset, static_cast<std::uint16_t>(text.size() + 1), label);
    char digits[8];
    run.out.Put(FieldHex(run, 4, digits));
    run.out.Put('"');
    run.out.Put(text);
    run.out.Put('"');
    run.out.EndLine();
  }
  run.field_offset = static_cast<std::uint16_t>(run.field_offset + 4);
}

void FixedTextField(Run& run, std::uint8_t size, std::string_view label) {
  if (run.verbose) {
    // The listing runs on past the field, as a reader of C strings would.
    std::string text = CStringAt(run.image, run.field_offset);
    // One column less, so the opening quote stands where values begin.
    Prefix(run.out, run.field_offset, size, label, kLabelColumn - 1);
    run.out.Put('"');
    run.out.Put(text);
    run.out.Put('"');
    run.out.EndLine();
  } else {
    // Unlike the listing, the AFM text gets no more than the field's own `size` bytes.
    WriteNotice(run, FixedTextAt(run.image, run.field_offset, size));
  }
  run.field_offset = static_cast<std::uint16_t>(run.field_offset + size);
}

void NoteLine(Run& run, std::string_view label, std::string_view text) {
  if (!run.verbose) return;
  // As wide as the offset and size that Prefix prints, 4 + 1 + 4 + 1, so notes line up with the
  // field labels.
  run.out.Blanks(10);
  Label(run.out, label, kLabelColumn);
  run.out.Line(text);
}

void RemarkLine(Run& run, std::string_view text) { NoteLine(run, text, ""); }

void UndocumentedRemark(Run& run) {
  RemarkLine(run, "The above field is undocumented");
  run.issues_found = true;
}

void ExceedsMaximumRemark(Run& run, std::uint16_t maximum) {
  char digits[8];
  // to_chars adds no terminator, hence the length taken from `end`. The largest maximum, 65535,
  // needs 5 of the 8 characters.
  auto end = std::to_chars(digits, digits + sizeof digits, maximum).ptr;
  LabelText remark;
  remark << "The above field exceeds the maximum of "
         << std::string_view(digits, static_cast<std::size_t>(end - digits));
  RemarkLine(run, remark.view());
  run.issues_found = true;
}

void CompatibilityNotice(Run& run) {
  // The flag is also set in AFM mode, but the notice belongs to the listing alone.
  if (!run.issues_found || !run.verbose) return;
  SectionHeading(run.out, "COMPATIBILITY ISSUES");
  RemarkLine(run, "This PFM file does not confirm to the specifications in the");
  RemarkLine(run, "\"Printers and Fonts Kit\" provided by Microsoft.");
  RemarkLine(run, "It is possible that this font:");
  RemarkLine(run, "   - crashes your windows system");
  RemarkLine(run, "   - does not function with all software");
  RemarkLine(run, "It certainly can not be read correctly by the PFMEDIT");
  RemarkLine(run, "program from the Windows 3.0 Devicedriver Development Kit.");
  RemarkLine(run, "See chapters 2 and 4 of the PFK for documentation.");
}

void WalkField(Run& run, const Field& row) {
  switch (row.kind) {
    case FieldKind::kNumeric: NumericField(run, row.size, row.label); break;
    case FieldKind::kFlag: FlagField(run, row.label, row.zero, row.one); break;
    case FieldKind::kStringOffset: StringOffsetField(run, row.label); break;
    case FieldKind::kFixedText: FixedTextField(run, row.size, row.label); break;
  }
}

}  // namespace kelmetra
