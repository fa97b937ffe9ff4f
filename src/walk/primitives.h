// The field primitives every walk is built from, and the listing's plain
// lines. Field primitives read at run.field_offset, print one line in verbose
// mode only, and advance the offset in both modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "core/readers.h"
#include "core/walk_state.h"

namespace kelmetra {

inline constexpr std::size_t kLabelColumn = 30;

// Writes 2n uppercase hex digits of n bytes, last byte first, to `out`.
void HexBytes(const std::uint8_t* bytes, std::size_t n, char* out);

// Fixed-capacity text for labels built per entry, so the table walks
// allocate nothing per field.
class LabelText {
 public:
  LabelText& operator<<(std::string_view text);
  // A 16-bit value as HexBytes(value, 2): four digits.
  LabelText& Hex4(std::uint16_t value);
  // A byte as HexBytes(byte, 1): two digits.
  LabelText& Hex2(std::uint8_t value);
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[80];
  std::size_t length_ = 0;
};

void SectionHeading(Sink& out, std::string_view title);
void FieldPrefix(Run& run, std::uint16_t offset, std::uint16_t size, std::string_view label);
void NumericField(Run& run, std::uint8_t size, std::string_view label);
void FlagField(Run& run, std::string_view label, std::string_view zero, std::string_view one);
void StringOffsetField(Run& run, std::string_view label);
void FixedTextField(Run& run, std::uint8_t size, std::string_view label);
void NoteLine(Run& run, std::string_view label, std::string_view text);
void RemarkLine(Run& run, std::string_view text);
void UndocumentedRemark(Run& run);
void ExceedsMaximumRemark(Run& run, std::uint16_t maximum);
void CompatibilityNotice(Run& run);

// Walks one row of a structure table with the primitive its kind names.
void WalkField(Run& run, const Field& row);

// Walks every row of a structure that starts at run.field_offset, calling
// after(offset of the row in the structure) once each row is walked.
template <class After>
void WalkFields(Run& run, std::span<const Field> rows, After after) {
  std::uint16_t at = 0;
  for (const Field& row : rows) {
    WalkField(run, row);
    after(at);
    at = static_cast<std::uint16_t>(at + row.size);
  }
}

}  // namespace kelmetra
