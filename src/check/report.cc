// The text and JSON writers.
#include "check/report.h"

#include <string>
#include <string_view>

namespace kelmetra {
namespace {

void PutLatin1(Sink& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.Put(c);
    } else {
      out.Put(static_cast<char>(0xC0 | byte >> 6));
      out.Put(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
}

// File names come from the command line, UTF-8 on every system; one that
// is not (overlong forms, surrogates and code points past U+10FFFF are not)
// is shown byte by byte as Latin-1.
bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The length and the range of the second byte, which rules out the
    // overlong forms, the surrogates and what lies past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A control byte as ls -b shows it: \n and its kin, else \xNN.
void PutEscaped(Sink& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kShort = "abtnvfr";  // 0x07 to 0x0D
  out.Put('\\');
  if (byte >= 0x07 && byte <= 0x0D) {
    out.Put(kShort[byte - 0x07]);
    return;
  }
  out.Put('x');
  out.Put(kHex[byte >> 4]);
  out.Put(kHex[byte & 0x0F]);
}

// A file name in the text, where a control character would reach the
// terminal or forge a line: those of C0, DEL and C1 are escaped; a backslash
// stays, for the paths of Windows.
void PutName(Sink& out, std::string_view name) {
  const bool utf8 = ValidUtf8(name);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) {
      PutEscaped(out, byte);
    } else if (utf8 && byte == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      PutEscaped(out, byte);  // U+0080 to U+009F, byte by byte
      PutEscaped(out, static_cast<unsigned char>(name[++i]));
    } else if (!utf8 && byte >= 0x80 && byte < 0xA0) {
      PutEscaped(out, byte);
    } else if (utf8) {
      out.Put(name[i]);
    } else {
      PutLatin1(out, name.substr(i, 1));
    }
  }
}

std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError: return "error";
    case Severity::kWarning: return "warning";
    case Severity::kNote: break;
  }
  return "note";
}

// Whether a finding is listed: notes only when they are asked for.
bool Listed(const Finding& finding, bool notes) {
  return notes || finding.severity != Severity::kNote;
}

void PutCount(Sink& out, std::size_t count, std::string_view noun) {
  out.Decimal(static_cast<std::int64_t>(count));
  out.Put(' ');
  out.Put(noun);
  if (count != 1) out.Put('s');
}

// A JSON string: quotes, backslashes and control bytes escaped; `latin1`
// turns every byte above 0x7F into its character.
void PutJsonString(Sink& out, std::string_view text, bool latin1) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.Put('"');
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    std::string_view run = text.substr(start, end - start);
    if (latin1) {
      PutLatin1(out, run);
    } else {
      out.Put(run);
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    flush(i);
    start = i + 1;
    out.Put('\\');
    switch (byte) {
      case '"': out.Put('"'); break;
      case '\\': out.Put('\\'); break;
      case '\n': out.Put('n'); break;
      case '\r': out.Put('r'); break;
      case '\t': out.Put('t'); break;
      default:
        out.Put("u00");
        out.Put(kHex[byte >> 4]);
        out.Put(kHex[byte & 0x0F]);
    }
  }
  flush(text.size());
  out.Put('"');
}

void PutJsonName(Sink& out, std::string_view name) { PutJsonString(out, name, !ValidUtf8(name)); }

void PutJsonFinding(Sink& out, const Finding& finding) {
  out.Put("{\"offset\": ");
  if (finding.offset) {
    out.Decimal(*finding.offset);
  } else {
    out.Put("null");
  }
  out.Put(", \"field\": ");
  PutJsonString(out, finding.field, true);
  out.Put(", \"severity\": \"");
  out.Put(SeverityName(finding.severity));
  out.Put("\", \"message\": ");
  PutJsonString(out, finding.message, true);
  out.Put(", \"values\": {");
  bool first = true;
  for (const auto& [name, value] : finding.values) {
    if (!first) out.Put(", ");
    first = false;
    PutJsonString(out, name, true);
    out.Put(": ");
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      out.Decimal(*number);
    } else {
      PutJsonString(out, std::get<std::string>(value), true);
    }
  }
  out.Put("}}");
}

}  // namespace

std::string OffsetText(const std::optional<std::uint32_t>& offset) {
  if (!offset) return "-";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  std::uint32_t value = *offset;
  do {
    digits.insert(digits.begin(), kHex[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

void WriteTextReport(std::span<const FileReport> reports, bool notes, Sink& out) {
  for (const FileReport& report : reports) {
    for (const Finding& finding : report.findings) {
      if (!Listed(finding, notes)) continue;
      PutName(out, ReportName(report.file));
      out.Put(':');
      out.Put(OffsetText(finding.offset));
      out.Put(": ");
      out.Put(SeverityName(finding.severity));
      out.Put(": ");
      PutLatin1(out, finding.field);
      out.Put(": ");
      PutLatin1(out, finding.message);
      out.Put('\n');
    }
  }
  for (const FileReport& report : reports) {
    PutName(out, ReportName(report.file));
    out.Put(": ");
    if (report.read) {
      PutCount(out, report.Count(Severity::kError), "error");
      out.Put(", ");
      PutCount(out, report.Count(Severity::kWarning), "warning");
      out.Put(", ");
      PutCount(out, report.Count(Severity::kNote), "note");
    } else {
      out.Put("not read");
    }
    out.Put('\n');
  }
}

void WriteJsonReport(std::span<const FileReport> reports, bool notes, Sink& out) {
  out.Put("[");
  bool first_file = true;
  for (const FileReport& report : reports) {
    out.Put(first_file ? "\n" : ",\n");
    first_file = false;
    out.Put("  {\"file\": ");
    PutJsonName(out, ReportName(report.file));
    out.Put(", \"read\": ");
    out.Put(report.read ? "true" : "false");
    if (!report.read) {
      out.Put(", \"reason\": ");
      PutJsonName(out, report.reason);
    }
    out.Put(", \"errors\": ");
    out.Decimal(static_cast<std::int64_t>(report.Count(Severity::kError)));
    out.Put(", \"warnings\": ");
    out.Decimal(static_cast<std::int64_t>(report.Count(Severity::kWarning)));
    out.Put(", \"notes\": ");
    out.Decimal(static_cast<std::int64_t>(report.Count(Severity::kNote)));
    out.Put(", \"findings\": [");
    bool first = true;
    for (const Finding& finding : report.findings) {
      if (!Listed(finding, notes)) continue;
      out.Put(first ? "\n    " : ",\n    ");
      first = false;
      PutJsonFinding(out, finding);
    }
    out.Put(first ? "]}" : "\n  ]}");
  }
  out.Put(first_file ? "]\n" : "\n]\n");
}

}  // namespace kelmetra
