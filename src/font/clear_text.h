// Scans of a Type 1 font's clear text, for what FreeType does not report
// exactly: its tokens read as PostScript, the numbers of its FontInfo, and
// the program that builds its Encoding. Token scans of one clear text, not a
// Type 1 parser: FreeType reads everything else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelmetra {

// The clear text: a PFB's first segment, or a PFA up to eexec.
std::string_view ClearText(std::span<const std::uint8_t> bytes);

enum class TokenKind {
  kEnd,          // no more tokens
  kName,         // an executable name or a number: "def", "-9.46"
  kLiteralName,  // "/Encoding", text without the slash
  kString,       // "(...)", "<...>" or "<~...~>", text with its delimiters
  kDelimiter,    // "[", "]", "{", "}", "<<", ">>", or a stray ")" or ">"
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;
};

// Splits PostScript text into tokens. Comments are skipped; a string runs to
// its matching parenthesis, through nested pairs and escapes, or to the end
// of the text.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}
  Token Next();
  // Passes the tokens up to and with the first literal name `literal`, as
  // calls of Next would, without making them: true when it is found, false
  // with the whole text passed.
  bool PassLiteral(std::string_view literal);
  // The word next, a name token of just that text after spaces only: true
  // with it taken, false with nothing taken.
  bool NextWord(std::string_view word);
  // The three tokens "N /name put" of an encoding's usual entry, N of one
  // to three digits and only spaces between them, read at once: true with
  // them taken, false with none taken (anything else).
  bool NextCodeNamePut(std::uint32_t& code, std::string_view& name);

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The FontName as the font reader takes it, without reading the font: the
// last /FontName of the clear text outside procedures, followed by a
// literal name or a string (its text as it stands); nullopt without one.
std::optional<std::string> ClearTextFontName(std::string_view clear_text);

// Whether "/key" stands anywhere in the text, in a comment or a string even:
// where it does not, no scan of the tokens can find the literal, and none
// needs to be made.
bool MayHoldLiteral(std::string_view text, std::string_view key);

// A token of the font as a message shows it: printable ASCII (? for any
// other byte), cut after 32 bytes.
std::string ShownToken(std::string_view token);

// A token in PostScript's number syntax (integer, real or radix) that is a
// finite number.
std::optional<double> PostScriptNumber(std::string_view token);

// The value of the first literal /key whose next token is a finite number.
struct ClearTextValue {
  enum class Found { kNone, kNumber, kNotANumber };
  Found found = Found::kNone;
  double number = 0;
  std::string_view token;  // for kNotANumber, the first value that was not one
};
ClearTextValue ClearTextNumber(std::string_view clear_text, std::string_view key);
// The same for each of up to 32 keys, in one scan of the text.
void ClearTextNumbers(std::string_view clear_text, std::span<const std::string_view> keys,
                      std::span<ClearTextValue> values);

// The built-in encoding as the clear-text program from /Encoding to its def
// makes it, with integers, literal names, array, dup, exch, index, pop, put,
// get, getinterval, putinterval, readonly, StandardEncoding,
// ISOLatin1Encoding and the fill loop "0 1 255 {1 index exch /.notdef put}
// for". Names view the clear text or static tables.
struct EncodingProgram {
  bool evaluated = false;                   // false: see `problem`
  std::string problem;                      // what stopped the evaluation
  bool standard = false;                    // the program is StandardEncoding itself
  std::array<std::string_view, 256> names;  // empty for no name
};
EncodingProgram EvaluateEncoding(std::string_view clear_text);

// The text of a PostScript string as the font holds it between its
// parentheses: escapes such as \( \) \\ \n and \ddd become the bytes they
// stand for, and a backslash before a line end joins the lines.
std::string PostScriptStringText(std::string_view raw);

}  // namespace kelmetra
