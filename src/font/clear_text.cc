// Tokens, FontInfo numbers and the Encoding program of the clear text, and
// the text of its strings.
#include "font/clear_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "glyphs/encodings.h"

namespace kelmetra {
namespace {

// What each byte is to the scanner: white space, a delimiter that ends a
// name, or a regular character. A table, since every byte of the clear text
// is looked up.
enum CharClass : std::uint8_t { kRegular, kSpace, kDelimiter };
// The table starts zeroed, and zero is kRegular, so a byte not named here, those from 0x80 up
// included, is part of a name. The null byte is set by itself because a string_view made from a
// literal stops at the first null.
constexpr auto kCharClasses = [] {
  std::array<CharClass, 256> table{};
  for (unsigned char c : std::string_view("()<>[]{}/%")) table[c] = kDelimiter;
  for (unsigned char c : std::string_view(" \t\r\n\f")) table[c] = kSpace;
  table[0] = kSpace;
  return table;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
bool IsSpace(char c) { return kCharClasses[static_cast<unsigned char>(c)] == kSpace; }
// True for white space as well as for the delimiters proper, since either one ends a name. The
// loops that run over a name rely on this.
bool IsDelimiter(char c) { return kCharClasses[static_cast<unsigned char>(c)] != kRegular; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where a string that opened just before `at` ends: past its closing
// parenthesis, nested ones counted and an escape stepping over the next
// character, or the text's end.
std::size_t PastString(std::string_view text, std::size_t at) {
  // The opening parenthesis is already behind `at`, so the depth starts at 1. In "a(b)c) d" it
  // goes to 2 at the inner parenthesis, back to 1, and to 0 at index 5; the result is 6.
  for (int depth = 1; at < text.size() && depth > 0; ++at) {
    if (text[at] == '\\') {
      ++at;  // the escaped character, whatever it is
    } else if (text[at] == '(') {
      ++depth;
    } else if (text[at] == ')') {
      --depth;
    }
  }
  // A backslash as the last character steps `at` one past the size, which would make a bad offset
  // for the callers.
  return std::min(at, text.size());
}

// Where a hexadecimal or ASCII85 string that opened with the '<' just
// before `at` ends: past its closing '>' or '~>', or the text's end.
std::size_t PastAngledString(std::string_view text, std::size_t at) {
  const std::string_view close = at < text.size() && text[at] == '~' ? "~>" : ">";
  const std::size_t found = text.find(close, at);
  return found == std::string_view::npos ? text.size() : found + close.size();
}

// A decimal integer, signed or not.
bool IsInteger(std::string_view token) {
  // A sign by itself leaves nothing after it and is not an integer.
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
  return !token.empty() && std::all_of(token.begin(), token.end(), IsDigit);
}

}  // namespace

// Returns a view into `bytes`, so the caller must keep them alive. A file that starts with the
// bytes 0x80 0x01 gives its first segment, without the six header bytes; anything else is taken as
// plain text up to "eexec".
std::string_view ClearText(std::span<const std::uint8_t> bytes) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (all.size() >= 6 && bytes[0] == 0x80 && bytes[1] == 0x01) {
    // The length is stored low byte first: 2A 10 00 00 gives 0x102A, or 4138. The top byte is
    // widened before its shift, so that a value from 0x80 up does not reach the sign bit of an
    // int.
    const std::size_t length =
        bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<std::size_t>(bytes[5]) << 24;
    // substr cuts the length down to the bytes present, so a truncated file gives what it has.
    return all.substr(6, length);
  }
  // Without an "eexec" find returns npos, and substr then gives the whole text.
  return all.substr(0, all.find("eexec"));
}

Token Tokenizer::Next() {
  const std::size_t size = text_.size();
  // Loops because a comment can be followed by more white space or by another comment before the
  // token starts.
  for (;;) {
    while (at_ < size && IsSpace(text_[at_])) ++at_;
    if (at_ == size) return {};
    if (text_[at_] != '%') break;
    while (at_ < size && text_[at_] != '\r' && text_[at_] != '\n') ++at_;
  }
  const std::size_t begin = at_;
  // Takes the text from `from` up to at_, so at_ must already stand behind the token when this is
  // called. The token is a view of the text, not a copy.
  auto token = [&](TokenKind kind, std::size_t from) {
    return Token{kind, std::string_view(text_.data() + from, at_ - from)};
  };
  const char c = text_[at_++];
  switch (c) {
    // The token keeps its parentheses. A string that never closes runs to the end of the text and
    // may lack the last one, which is why ClearTextFontName looks at both ends.
    case '(': at_ = PastString(text_, at_); return token(TokenKind::kString, begin);
    case '<':
      if (at_ < size && text_[at_] == '<') {
        ++at_;
        return token(TokenKind::kDelimiter, begin);
      }
      at_ = PastAngledString(text_, at_);
      return token(TokenKind::kString, begin);
    case '>':
      if (at_ < size && text_[at_] == '>') ++at_;
      return token(TokenKind::kDelimiter, begin);
    case ')':
    case '[':
    case ']':
    case '{':
    case '}': return token(TokenKind::kDelimiter, begin);
    case '/': {
      if (at_ < size && text_[at_] == '/') ++at_;  // an immediately evaluated name
      // The name starts behind its slash or slashes, so "/FontName" gives FontName, and a slash
      // followed by a space gives an empty name.
      const std::size_t name = at_;
      while (at_ < size && !IsDelimiter(text_[at_])) ++at_;
      return token(TokenKind::kLiteralName, name);
    }
    // Numbers come out as kName too; telling them from operators is left to PostScriptNumber and
    // IsInteger.
    default:
      while (at_ < size && !IsDelimiter(text_[at_])) ++at_;
      return token(TokenKind::kName, begin);
  }
}

// Scans by the same rules as Next but makes no tokens. The two must agree on where strings,
// comments and names end, or a "/Encoding" inside a string or comment would be taken for the key.
// On success the position is just behind the name.
bool Tokenizer::PassLiteral(std::string_view literal) {
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* at = begin + at_;
  auto regular = [&] {
    while (at < end && !IsDelimiter(*at)) ++at;
  };
  while (at < end) {
    switch (*at++) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case '\f':
      case '\0': break;
      case '%':
        while (at < end && *at != '\r' && *at != '\n') ++at;
        break;
      case '(': at = begin + PastString(text_, static_cast<std::size_t>(at - begin)); break;
      case '<':
        if (at < end && *at == '<') {
          ++at;
        } else {
          at = begin + PastAngledString(text_, static_cast<std::size_t>(at - begin));
        }
        break;
      case '>':
        if (at < end && *at == '>') ++at;
        break;
      case ')':
      case '[':
      case ']':
      case '{':
      case '}': break;
      case '/': {
        if (at < end && *at == '/') ++at;
        const char* const name = at;
        regular();
        // The whole name is compared, so a longer name that merely starts with the literal does
        // not match, and memcmp stays within the name.
        if (static_cast<std::size_t>(at - name) == literal.size() &&
            std::memcmp(name, literal.data(), literal.size()) == 0) {
          at_ = static_cast<std::size_t>(at - begin);
          return true;
        }
        break;
      }
      default: regular();
    }
  }
  // A failed search uses up the text: there is nothing left for a later Next to return.
  at_ = text_.size();
  return false;
}

// Moves the position only on a match; a failure gives back even the white space. Comments are not
// skipped here, so a word behind one is left to the general scan.
bool Tokenizer::NextWord(std::string_view word) {
  const char* at = text_.data() + at_;
  const char* const end = text_.data() + text_.size();
  while (at < end && IsSpace(*at)) ++at;
  // The length is tested first so that memcmp does not read past the text.
  if (static_cast<std::size_t>(end - at) < word.size() || std::memcmp(at, word.data(), word.size()))
    return false;
  at += word.size();
  // The word has to end here: "dup" must not match the start of a longer name.
  if (at < end && !IsDelimiter(*at)) return false;
  at_ = static_cast<std::size_t>(at - text_.data());
  return true;
}

// Reads a text such as " 65 /A put". The position and both results change only when all of it
// matches, so a failure leaves nothing half done.
bool Tokenizer::NextCodeNamePut(std::uint32_t& code, std::string_view& name) {
  const char* at = text_.data() + at_;
  const char* const end = text_.data() + text_.size();
  while (at < end && IsSpace(*at)) ++at;
  const char* const digits = at;
  // Up to four digits are read so that a fourth can be seen and refused: "065" gives 65, while
  // "0065" returns false and is left to DupPut, which reads it as 65.
  std::uint32_t value = 0;
  while (at < end && at - digits < 4 && IsDigit(*at)) value = value * 10 + (*at++ - '0');
  if (at == digits || at - digits > 3) return false;
  while (at < end && IsSpace(*at)) ++at;
  // "//name" and a comment go the general way.
  if (end - at < 2 || at[0] != '/' || at[1] == '/') return false;
  const char* const begin = ++at;
  while (at < end && !IsDelimiter(*at)) ++at;
  const char* const last = at;
  while (at < end && IsSpace(*at)) ++at;
  // Besides the three letters the word must end there, or "putinterval" would be taken for "put".
  if (end - at < 3 || at[0] != 'p' || at[1] != 'u' || at[2] != 't' ||
      (end - at > 3 && !IsDelimiter(at[3]))) {
    return false;
  }
  at_ = static_cast<std::size_t>(at + 3 - text_.data());
  code = value;
  name = std::string_view(begin, static_cast<std::size_t>(last - begin));
  return true;
}

// The last /FontName outside braces decides, since the scan goes on after a find. Without one the
// result is nullopt.
std::optional<std::string> ClearTextFontName(std::string_view clear_text) {
  std::optional<std::string> name;
  Tokenizer tokens(clear_text);
  int procedures = 0;
  for (Token token = tokens.Next(); token.kind != TokenKind::kEnd; token = tokens.Next()) {
    if (token.kind == TokenKind::kDelimiter) {
      if (token.text == "{") ++procedures;
      // A closing brace without a partner leaves the count at 0; a negative count would throw off
      // the nesting of later procedures.
      if (token.text == "}" && procedures > 0) --procedures;
      continue;
    }
    if (procedures > 0 || token.kind != TokenKind::kLiteralName || token.text != "FontName") {
      continue;
    }
    // The value is consumed here, so a value that is itself spelled /FontName is not taken for
    // another key.
    const Token value = tokens.Next();
    if (value.kind == TokenKind::kLiteralName) {
      name = std::string(value.text);
    } else if (value.kind == TokenKind::kString && value.text.front() == '(' &&
               value.text.size() >= 2 && value.text.back() == ')') {
      // Drops the parentheses but leaves escapes as written. A string in angle brackets fails the
      // test above and gives no name.
      name = std::string(value.text.substr(1, value.text.size() - 2));
    } else if (value.kind == TokenKind::kEnd) {
      break;
    }
  }
  return name;
}

std::string ShownToken(std::string_view token) {
  constexpr std::size_t kLongest = 32;
  std::string text;
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned they fail the second. Either way they show as '?', as control characters do, so a
  // message stays on one line.
  for (char c : token.substr(0, kLongest)) text += c >= 0x20 && c < 0x7F ? c : '?';
  if (token.size() > kLongest) text += "...";
  return text;
}

// The whole token must be a number: "16#FF" gives 255, "-.5" gives -0.5 and "1e3" gives 1000, but
// "1e", "." and "12x" give nullopt.
std::optional<double> PostScriptNumber(std::string_view token) {
  std::string_view digits = token;
  // from_chars does not accept a leading '+', so the sign is taken off here and a minus is put
  // back at the end.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool negative = !token.empty() && token.front() == '-';
  if (const std::size_t hash = digits.find('#'); hash != std::string_view::npos) {
    // base#digits, the base from 2 to 36, no sign
    int base = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + hash, base);
    // Sizes that differ mean that a sign was taken off, which this form does not allow. The last
    // test refuses a base with no digits behind its '#'.
    if (digits.size() != token.size() || ec != std::errc() || end != digits.data() + hash ||
        base < 2 || base > 36 || hash + 1 == digits.size()) {
      return std::nullopt;
    }
    unsigned long long value = 0;
    auto [last, error] =
        std::from_chars(digits.data() + hash + 1, digits.data() + digits.size(), value, base);
    // Fails for a digit the base does not have, as in "8#9", and for a value too large for the
    // type.
    if (error != std::errc() || last != digits.data() + digits.size()) return std::nullopt;
    return static_cast<double>(value);
  }
  // digits, an optional point and digits (one side at least), an exponent
  std::size_t at = 0, whole = 0, fraction = 0;
  while (at < digits.size() && IsDigit(digits[at])) ++at, ++whole;
  if (at < digits.size() && digits[at] == '.') {
    ++at;
    while (at < digits.size() && IsDigit(digits[at])) ++at, ++fraction;
  }
  // A point alone has no digits on either side and is no number.
  if (whole + fraction == 0) return std::nullopt;
  if (at < digits.size() && (digits[at] == 'e' || digits[at] == 'E')) {
    ++at;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) ++at;
    const std::size_t exponent = at;
    while (at < digits.size() && IsDigit(digits[at])) ++at;
    if (at == exponent) return std::nullopt;
  }
  if (at != digits.size()) return std::nullopt;
  // The scan above has to come first, because from_chars would also accept words such as "inf" and
  // "nan". What is left for it to refuse is a value out of range, such as 1e999.
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A quick search that spares a full scan. True may be wrong, since the match can be the start of a
// longer name or lie in a string or comment; false means the key cannot occur as a literal.
bool MayHoldLiteral(std::string_view text, std::string_view key) {
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    if (at > 0 && text[at - 1] == '/') return true;
  }
  return false;
}

ClearTextValue ClearTextNumber(std::string_view clear_text, std::string_view key) {
  ClearTextValue value;
  ClearTextNumbers(clear_text, {&key, 1}, {&value, 1});
  return value;
}

// One scan for every key: each literal is a key only where it is not the
// value of that same key, as in a scan for the one key.
void ClearTextNumbers(std::string_view clear_text, std::span<const std::string_view> keys,
                      std::span<ClearTextValue> values) {
  constexpr std::size_t kMaxKeys = 32;
  // The sets of keys below are bits of a 32-bit word, so a further key would shift past its width.
  if (keys.size() > kMaxKeys || values.size() != keys.size()) {
    throw std::logic_error("ClearTextNumbers: at most 32 keys, one value each");
  }
  std::uint32_t open = 0;  // keys that may still find a number
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Cleared first, so a key that is not in the text leaves no value from an earlier call.
    values[i] = {};
    if (MayHoldLiteral(clear_text, keys[i])) open |= std::uint32_t{1} << i;
  }
  Tokenizer tokens(clear_text);
  Token token = open ? tokens.Next() : Token{};
  std::uint32_t taken = 0;  // the keys whose value the current token is
  // Ends as soon as no key is open, which spares scanning the rest of the text.
  while (token.kind != TokenKind::kEnd && open) {
    const Token next = tokens.Next();
    std::uint32_t next_taken = 0;
    if (token.kind == TokenKind::kLiteralName) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t bit = std::uint32_t{1} << i;
        // With "/ItalicAngle /ItalicAngle 5" the second literal is the value of the first, so it
        // is not a key and the 5 is not its number: the result is kNotANumber. The bit is kept per
        // key, so in "/A /B 5" the key B still finds 5 although it was the value of A.
        if (!(open & bit) || (taken & bit) || token.text != keys[i]) continue;
        next_taken |= bit;
        std::optional<double> number;
        if (next.kind == TokenKind::kName) number = PostScriptNumber(next.text);
        if (number) {
          // The first number settles a key and closes it.
          values[i] = {ClearTextValue::Found::kNumber, *number, next.text};
          open &= ~bit;
        } else if (values[i].found == ClearTextValue::Found::kNone) {
          // The first value that is not a number is kept for the caller, yet the key stays open
          // and a later number replaces it.
          values[i] = {ClearTextValue::Found::kNotANumber, 0, next.text};
        }
      }
    }
    token = next;
    taken = next_taken;
  }
}

namespace {

// The operand stack of the Encoding program. Arrays share their elements as
// PostScript's do, so that getinterval gives a view and not a copy.
class EncodingMachine {
 public:
  explicit EncodingMachine(std::string_view clear_text) : tokens_(clear_text) {}

  // Goes from the cheapest way to the general one: the plain StandardEncoding definition, then
  // runs of "dup N /name put" straight from the text, then the same from tokens, and Step for the
  // rest. The first def ends the program, and what follows it is not read.
  EncodingProgram Run() {
    if (!FindKey()) return Failed("the clear text has no /Encoding");
    if (StandardAlone()) {
      EncodingProgram result;
      result.evaluated = true;
      result.standard = true;
      for (std::uint32_t code = 0; code < result.names.size(); ++code) {
        // A .notdef code keeps the name it starts with, just as Finish leaves it.
        if (StandardEncoding[code] != ".notdef") result.names[code] = StandardEncoding[code];
      }
      return result;
    }
    for (;;) {
      while (PlainDupPut()) {
      }
      const Token token = tokens_.Next();
      if (token.kind == TokenKind::kEnd) break;
      if (token.kind == TokenKind::kName && token.text == "def") return Finish();
      if (token.kind == TokenKind::kName && token.text == "dup" && DupPut()) continue;
      if (!Step(token)) return Failed(problem_);
    }
    return Failed("the /Encoding program has no def");
  }

 private:
  // Elements and stack entries: a null, an integer, a name or an array.
  struct Value {
    enum class Kind : std::uint8_t { kNull, kInteger, kName, kArray };
    Kind kind = Kind::kNull;
    // Belongs to this value and not to the shared elements: a copy made by dup before "readonly"
    // can still write them.
    bool readonly = false;
    std::int64_t integer = 0;
    std::string_view name;
    // An array is a window of `length` elements from `offset` in storages_[storage]. Copying the
    // value copies the window, so a write through one copy is seen through the others.
    std::uint32_t storage = 0, offset = 0, length = 0;  // kArray
  };
  using Kind = Value::Kind;
  // Bounds on a program that never ends its growth.
  static constexpr std::size_t kMaxArray = 256;
  // Counts the elements of all arrays made in a run, dropped ones too, since storages are not
  // released before the end: 256 arrays of 256 elements use it up.
  static constexpr std::size_t kMaxElements = 1 << 16;
  static constexpr std::size_t kMaxStack = 1024;

  EncodingProgram Failed(std::string problem) {
    EncodingProgram result;
    result.problem = std::move(problem);
    return result;
  }

  bool FindKey() { return tokens_.PassLiteral("Encoding"); }

  // "StandardEncoding def", the program of most fonts: taken at once, as
  // the steps would leave it.
  bool StandardAlone() {
    // A copy of the tokenizer serves as a bookmark. "StandardEncoding readonly def" does not
    // match, is rewound, and reaches the same result through Step and Finish.
    const Tokenizer before = tokens_;
    const Token vector = tokens_.Next();
    const Token def = tokens_.Next();
    if (vector.kind == TokenKind::kName && vector.text == "StandardEncoding" &&
        def.kind == TokenKind::kName && def.text == "def") {
      return true;
    }
    tokens_ = before;
    return false;
  }

  // Returns false so that a step can fail in one return statement; Run passes the stored text to
  // Failed.
  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }
  // "'put' is out of range" and the like.
  bool OpFails(std::string_view op, std::string_view what) {
    std::string problem = "'";
    problem += op;
    problem += "' ";
    problem += what;
    return Fail(std::move(problem));
  }

  static Value Integer(std::int64_t value) {
    Value v;
    v.kind = Kind::kInteger;
    v.integer = value;
    return v;
  }
  static Value Name(std::string_view name) {
    Value v;
    v.kind = Kind::kName;
    v.name = name;
    return v;
  }

  bool Push(Value value) {
    if (stack_.size() == kMaxStack) return Fail("the /Encoding program fills its stack");
    stack_.push_back(value);
    return true;
  }

  // The operand is gone even when its type is wrong. That does no harm, as a failed step ends the
  // run.
  bool Pop(std::string_view op, Kind kind, Value& value) {
    if (stack_.empty()) return OpFails(op, "finds too few operands");
    value = stack_.back();
    stack_.pop_back();
    if (value.kind != kind) return OpFails(op, "finds an operand of another type");
    return true;
  }

  bool PopAny(std::string_view op, Value& value) {
    if (stack_.empty()) return OpFails(op, "finds too few operands");
    value = stack_.back();
    stack_.pop_back();
    return true;
  }

  // Makes the array but does not push it; the callers do. Both bounds are tested before anything
  // is allocated, and the new elements are null until written.
  bool NewArray(std::size_t length, Value& array) {
    if (length > kMaxArray || elements_ + length > kMaxElements) {
      return Fail("the /Encoding program makes an array of " + std::to_string(length));
    }
    elements_ += length;
    storages_.emplace_back(length);
    array = Value();
    array.kind = Kind::kArray;
    array.storage = static_cast<std::uint32_t>(storages_.size() - 1);
    array.length = static_cast<std::uint32_t>(length);
    return true;
  }

  // Does no range check: the caller must have passed InRange or stay below array.length.
  Value& Element(const Value& array, std::uint32_t index) {
    return storages_[array.storage][array.offset + index];
  }

  bool InRange(std::string_view op, const Value& array, std::int64_t index, std::int64_t count) {
    // With 256 elements, index 200 and count 100 reach 300 and fail, while index 256 with count 0
    // passes as an empty interval.
    if (index < 0 || count < 0 || index + count > array.length) {
      return OpFails(op, "is out of range");
    }
    return true;
  }

  bool Writable(std::string_view op, const Value& array) {
    return array.readonly ? OpFails(op, "writes a read-only array") : true;
  }

  // A named vector as a read-only array; StandardEncoding's is remembered.
  bool PushVector(const EncodingVector& vector, bool standard) {
    Value array;
    if (!NewArray(vector.size(), array)) return false;
    for (std::uint32_t code = 0; code < vector.size(); ++code) {
      Element(array, code) = Name(vector[code]);
    }
    // Set after the names are filled in, so that the program itself cannot change them. Finish
    // relies on this when it knows the standard vector by its storage alone.
    array.readonly = true;
    if (standard) standard_storage_ = array.storage;
    return Push(array);
  }

  // "{1 index exch /.notdef put} for" after "0 1 255": every element
  // .notdef.
  bool FillLoop() {
    // Step has already taken the opening brace. No procedure is really run: these tokens are
    // matched one by one, and any other body fails.
    static constexpr std::pair<TokenKind, std::string_view> kBody[] = {
        {TokenKind::kName, "1"},    {TokenKind::kName, "index"},
        {TokenKind::kName, "exch"}, {TokenKind::kLiteralName, ".notdef"},
        {TokenKind::kName, "put"},  {TokenKind::kDelimiter, "}"},
        {TokenKind::kName, "for"}};
    for (const auto& [kind, text] : kBody) {
      const Token token = tokens_.Next();
      if (token.kind != kind || token.text != text) {
        return Fail("the /Encoding program holds a procedure other than the fill loop");
      }
    }
    Value limit, step, start, array;
    // Operands come off in reverse: after "0 1 255" the limit 255 is popped first, then the step
    // 1, then the start 0.
    if (!Pop("for", Kind::kInteger, limit) || !Pop("for", Kind::kInteger, step) ||
        !Pop("for", Kind::kInteger, start)) {
      return false;
    }
    if (start.integer != 0 || step.integer != 1 || limit.integer != 255) {
      return Fail("the fill loop of the /Encoding program does not run from 0 to 255");
    }
    if (stack_.empty() || stack_.back().kind != Kind::kArray) {
      return Fail("the fill loop of the /Encoding program finds no array");
    }
    // The array stays on the stack for the puts that follow, and this copy writes to the same
    // elements.
    array = stack_.back();
    // An array of fewer than 256 elements fails here, as its put at the first code past the end
    // would.
    if (!InRange("put", array, 0, 256) || !Writable("put", array)) return false;
    for (std::uint32_t code = 0; code < 256; ++code) {
      Element(array, code) = Name(".notdef");
    }
    return true;
  }

  // The integer a token stands for in the program, when it is one.
  static std::optional<std::int64_t> IntegerOf(std::string_view op) {
    if (!IsInteger(op)) return std::nullopt;
    std::int64_t integer = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over. IsInteger has already
    // ruled out an empty token, which front() needs.
    auto [end, ec] =
        std::from_chars(op.data() + (op.front() == '+' ? 1 : 0), op.data() + op.size(), integer);
    if (ec != std::errc() || std::abs(integer) > 65535) return std::nullopt;
    return integer;
  }

  // The array on top when "dup N /name put" can be done on it in one step.
  const Value* DupPutArray() const {
    // The steps replaced by the shortcut would push three entries above the array: its copy, the
    // code and the name. With 1022 entries the third would not fit, so Step is left to report it.
    if (stack_.empty() || stack_.size() + 3 > kMaxStack) return nullptr;
    const Value& array = stack_.back();
    return array.kind == Kind::kArray && !array.readonly ? &array : nullptr;
  }

  // "dup N /name put", the bulk of most programs, read straight from the
  // text when it is plainly that, before any token of it is made; false,
  // with nothing taken, otherwise.
  bool PlainDupPut() {
    const Value* array = DupPutArray();
    if (!array) return false;
    // Needed because NextWord may already have passed the "dup" when the rest does not match or
    // the code is past the array's end.
    const Tokenizer before = tokens_;
    std::uint32_t code = 0;
    std::string_view name;
    if (tokens_.NextWord("dup") && tokens_.NextCodeNamePut(code, name) && code < array->length) {
      Element(*array, code) = Name(name);
      return true;
    }
    tokens_ = before;
    return false;
  }

  // "dup N /name put" on the array on top after its "dup", in one step;
  // false, with no token taken, for anything that the four steps would not
  // do as plainly (another operand, a fault, a full stack).
  bool DupPut() {
    const Value* top = DupPutArray();
    if (!top) return false;
    const Value& array = *top;
    const Tokenizer before = tokens_;
    const Token index = tokens_.Next();
    const Token name = tokens_.Next();
    const Token put = tokens_.Next();
    if (index.kind == TokenKind::kName && name.kind == TokenKind::kLiteralName &&
        put.kind == TokenKind::kName && put.text == "put") {
      // Accepts what the plain way turns down, such as "+65" or "0065". A code outside the array
      // is rewound, so that Step's put reports it.
      if (const std::optional<std::int64_t> code = IntegerOf(index.text);
          code && *code >= 0 && *code < array.length) {
        Element(array, static_cast<std::uint32_t>(*code)) = Name(name.text);
        return true;
      }
    }
    tokens_ = before;
    return false;
  }

  // Carries out one token. Literal names and integers are pushed, an opening brace must start the
  // fill loop, and a name must be one of the operators below; anything else fails with a message.
  bool Step(const Token& token) {
    if (token.kind == TokenKind::kLiteralName) return Push(Name(token.text));
    if (token.kind == TokenKind::kDelimiter && token.text == "{") return FillLoop();
    if (token.kind != TokenKind::kName) {
      if (token.kind == TokenKind::kString) return Fail("the /Encoding program holds a string");
      return OpFails(ShownToken(token.text), "stands in the /Encoding program");
    }
    const std::string_view op = token.text;
    // Tested apart from IntegerOf so that 70000 is reported as a number and not as an unknown
    // operator.
    if (IsInteger(op)) {
      const std::optional<std::int64_t> integer = IntegerOf(op);
      if (!integer) return Fail("the /Encoding program holds the number " + ShownToken(op));
      return Push(Integer(*integer));
    }
    Value a, b, c;
    if (op == "put") {
      // The value on top may be of any kind here; Finish is where an element that is neither a
      // name nor null is refused.
      if (!PopAny(op, c) || !Pop(op, Kind::kInteger, b) || !Pop(op, Kind::kArray, a)) return false;
      if (!InRange(op, a, b.integer, 1) || !Writable(op, a)) return false;
      Element(a, static_cast<std::uint32_t>(b.integer)) = c;
      return true;
    }
    if (op == "array") {
      if (!Pop(op, Kind::kInteger, a)) return false;
      if (a.integer < 0) return OpFails(op, "is out of range");
      return NewArray(static_cast<std::size_t>(a.integer), b) && Push(b);
    }
    if (op == "dup") {
      if (stack_.empty()) return OpFails(op, "finds too few operands");
      // For an array this duplicates the window and not the elements, so that "dup 65 /A put"
      // changes the array left underneath.
      return Push(stack_.back());
    }
    if (op == "exch") {
      if (!PopAny(op, b) || !PopAny(op, a)) return false;
      return Push(b) && Push(a);
    }
    if (op == "index") {
      if (!Pop(op, Kind::kInteger, a)) return false;
      // Tested after the operand itself is popped: 0 means the entry now on top.
      if (a.integer < 0 || static_cast<std::uint64_t>(a.integer) >= stack_.size()) {
        return OpFails(op, "is out of range");
      }
      return Push(stack_[stack_.size() - 1 - static_cast<std::size_t>(a.integer)]);
    }
    if (op == "pop") return PopAny(op, a);
    if (op == "get") {
      if (!Pop(op, Kind::kInteger, b) || !Pop(op, Kind::kArray, a)) return false;
      if (!InRange(op, a, b.integer, 1)) return false;
      return Push(Element(a, static_cast<std::uint32_t>(b.integer)));
    }
    if (op == "getinterval") {
      if (!Pop(op, Kind::kInteger, c) || !Pop(op, Kind::kInteger, b) || !Pop(op, Kind::kArray, a)) {
        return false;
      }
      if (!InRange(op, a, b.integer, c.integer)) return false;
      // Offsets add up, so a view of a view works: "32 64 getinterval 1 2 getinterval" ends at
      // offset 33 with length 2. The view keeps the read-only flag of its source.
      a.offset += static_cast<std::uint32_t>(b.integer);
      a.length = static_cast<std::uint32_t>(c.integer);
      return Push(a);
    }
    if (op == "putinterval") {
      if (!Pop(op, Kind::kArray, c) || !Pop(op, Kind::kInteger, b) || !Pop(op, Kind::kArray, a)) {
        return false;
      }
      if (!InRange(op, a, b.integer, c.length) || !Writable(op, a)) return false;
      // Through a copy: the two may be views of one array.
      const std::vector<Value> source(storages_[c.storage].begin() + c.offset,
                                      storages_[c.storage].begin() + c.offset + c.length);
      for (std::uint32_t i = 0; i < c.length; ++i) {
        Element(a, static_cast<std::uint32_t>(b.integer) + i) = source[i];
      }
      return true;
    }
    if (op == "readonly") {
      if (stack_.empty() || stack_.back().kind != Kind::kArray) {
        return OpFails(op, "finds no array");
      }
      stack_.back().readonly = true;
      return true;
    }
    if (op == "StandardEncoding") return PushVector(StandardEncoding, true);
    if (op == "ISOLatin1Encoding") return PushVector(ISOLatin1Encoding, false);
    return OpFails(ShownToken(op), "stands in the /Encoding program");
  }

  // "/Encoding array def": the stack holds the key and the array alone.
  EncodingProgram Finish() {
    // FindKey passed the key without pushing it, so a proper program leaves exactly one entry
    // here.
    if (stack_.size() != 1 || stack_.back().kind != Kind::kArray) {
      return Failed("the /Encoding program does not leave one array for its def");
    }
    const Value array = stack_.back();
    EncodingProgram result;
    result.evaluated = true;
    // True for the untouched whole vector alone. A part of it has another length, and its names
    // copied into a new array lie in another storage.
    result.standard = array.storage == standard_storage_ && array.offset == 0 &&
                      array.length == StandardEncoding.size();
    // A shorter array leaves the remaining codes as they start, and elements past the end of the
    // names are ignored.
    for (std::uint32_t code = 0; code < array.length && code < result.names.size(); ++code) {
      const Value& element = Element(array, code);
      if (element.kind == Kind::kName) {
        if (element.name != ".notdef") result.names[code] = element.name;
      } else if (element.kind != Kind::kNull) {
        return Failed("the /Encoding program puts something other than a name at code " +
                      std::to_string(code));
      }
    }
    return result;
  }

  Tokenizer tokens_;
  std::vector<Value> stack_;
  std::vector<std::vector<Value>> storages_;
  std::size_t elements_ = 0;
  // No array can have this storage number within the bounds above, so a program that never names
  // StandardEncoding does not count as standard.
  std::uint32_t standard_storage_ = UINT32_MAX;
  std::string problem_;
};

}  // namespace

EncodingProgram EvaluateEncoding(std::string_view clear_text) {
  return EncodingMachine(clear_text).Run();
}

std::string PostScriptStringText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash with nothing behind it is kept as a character.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      text += raw[i];
      continue;
    }
    const char c = raw[++i];
    switch (c) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case '\r':
        // An escaped line end adds nothing to the text, and a CR LF pair counts as one line end.
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (c >= '0' && c <= '7') {
          unsigned value = 0;
          std::size_t digits = 0;
          // Starts again at the first digit and takes three at most: \101 gives 65, an 'A', and
          // \0534 gives '+' followed by a plain 4.
          for (; digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++digits, ++i) {
            value = value * 8 + static_cast<unsigned>(raw[i] - '0');
          }
          // The loop stopped behind the last digit, and the outer loop steps forward once more.
          --i;
          // Three digits can exceed a byte; the high bits are dropped, so \777, which is 511,
          // gives 255.
          text += static_cast<char>(value & 0xFF);
        } else {
          text += c;  // \( \) \\ and any other character stand for themselves
        }
    }
  }
  return text;
}

}  // namespace kelmetra
