// The OpenType fonts as a Windows program sees them: adds every font for
// this process, then asks GDI for each PFM's face, weight, italic flag and
// character set at an em of 1000, as the menus of old programs did, and
// compares what comes back with what the PFM told Windows.
//
//   gdi_fonts.exe FONT.otf FILE.pfm [FONT.otf FILE.pfm ...]
//
// One line per PFM ("ok", or each field that differs with both values),
// then how many PFMs matched in each field. The right font is the file
// given with the PFM, served under the PFM's PostScript name. Exit status
// 0 when every field of every PFM matched, 1 when one did not, 2 when the
// run could not be made (a font not added, a file not read).
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/checks.h"
#include "core/fields.h"
#include "core/image.h"
#include "core/readers.h"

namespace kelmetra {
namespace {

std::string Narrow(const std::wstring& text) {
  std::string out;
  if (text.empty()) return out;
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The code page of a character set, as GDI gives it; 0 for none (symbol,
// OEM), where codes are not text.
UINT CodePage(std::uint8_t charset) {
  CHARSETINFO info{};
  if (charset == SYMBOL_CHARSET || charset == OEM_CHARSET) return 0;
  if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<std::uintptr_t>(charset)), &info,
                            TCI_SRCCHARSET)) {
    return 0;
  }
  return info.ciACP;
}

std::wstring Decode(const std::string& bytes, UINT code_page) {
  if (bytes.empty()) return {};
  UINT page = code_page ? code_page : 1252;
  int size = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
  return out;
}

// What the PFM gave Windows.
struct Expected {
  std::string face, font_name;
  int ascent = 0, descent = 0, internal_leading = 0, external_leading = 0, average_width = 0;
  int weight = 0, charset = 0, family = 0;
  bool italic = false;
  // The pairs with a nonzero amount (a zero pair kerns nothing, and the
  // font leaves it out), by character; only counted where the character
  // set has no code page to name the characters.
  std::map<std::pair<wchar_t, wchar_t>, int> pairs;
  std::size_t pair_count = 0;
};

std::optional<std::vector<std::uint8_t>> ReadBytes(const std::wstring& path) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[65536];
  while (std::size_t got = std::fread(block, 1, sizeof block, file)) {
    bytes.insert(bytes.end(), block, block + got);
  }
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

Expected FromPfm(const PfmImage& image) {
  Expected e;
  e.face = CStringAt(image, image.U16(header::dfFace));
  // The PFMEXTENSION right after the header, where the modes with a font
  // read it (a device "Postscript" in other letter case included).
  constexpr std::uint16_t extension = SizeOf(kPfmHeader);
  e.font_name =
      CStringAt(image, image.U16(static_cast<std::uint16_t>(extension + extension::dfDriverInfo)));
  e.ascent = image.S16(OffsetOf(kPfmHeader, "dfAscent"));
  e.descent = image.S16(OffsetOf(kPfmHeader, "dfPixHeight")) - e.ascent;
  e.internal_leading = image.S16(OffsetOf(kPfmHeader, "dfInternalLeading"));
  e.external_leading = image.S16(OffsetOf(kPfmHeader, "dfExternalLeading"));
  e.average_width = image.S16(OffsetOf(kPfmHeader, "dfAvgWidth"));
  e.weight = image.U16(OffsetOf(kPfmHeader, "dfWeight"));
  e.italic = image.U8(OffsetOf(kPfmHeader, "dfItalic")) != 0;
  e.charset = image.U8(OffsetOf(kPfmHeader, "dfCharset"));
  e.family = image.U8(OffsetOf(kPfmHeader, "dfPitchAndFamily")) & 0xF0;

  const auto metrics =
      static_cast<std::uint16_t>(ExtensionField(image, extension, extension::dfExtMetricsOffset));
  const auto table =
      static_cast<std::uint16_t>(ExtensionField(image, extension, extension::dfPairKernTable));
  const std::uint16_t count = metrics ? MetricField(image, metrics, etm::etmKernPairs) : 0;
  if (table == 0 || count == 0) return e;
  // The reading the complete AFM takes, so the pairs are those it writes.
  const TableRecords records = PlausiblePairRecords(image, table, count).records;
  const UINT page = CodePage(static_cast<std::uint8_t>(e.charset));
  std::set<std::pair<std::uint8_t, std::uint8_t>> seen;
  for (std::uint32_t i = 0; i < records.count; ++i) {
    const KernPair pair = ReadKernPair(image, records.first + kKernPairSize * i);
    const int amount = KernAmount(pair);
    if (amount == 0 || !seen.insert({pair[0], pair[1]}).second) continue;
    ++e.pair_count;
    if (page == 0) continue;
    const std::wstring left = Decode(std::string(1, static_cast<char>(pair[0])), page);
    const std::wstring right = Decode(std::string(1, static_cast<char>(pair[1])), page);
    if (left.size() == 1 && right.size() == 1)
      e.pairs.emplace(std::pair{left[0], right[0]}, amount);
  }
  return e;
}

// The PostScript name (name ID 6) in the name table GDI serves for the
// selected font; Windows platform first.
std::string PostScriptName(HDC dc) {
  const DWORD tag = 'n' | 'a' << 8 | 'm' << 16 | static_cast<DWORD>('e') << 24;
  const DWORD size = GetFontData(dc, tag, 0, nullptr, 0);
  if (size == GDI_ERROR || size < 6) return "(no name table)";
  std::vector<std::uint8_t> t(size);
  if (GetFontData(dc, tag, 0, t.data(), size) != size) return "(no name table)";
  auto u16 = [&](std::size_t at) -> unsigned {
    return at + 1 < t.size() ? t[at] << 8 | t[at + 1] : 0;
  };
  const unsigned count = u16(2), strings = u16(4);
  std::string mac;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t r = 6 + 12 * i;
    const unsigned platform = u16(r), id = u16(r + 6), length = u16(r + 8), offset = u16(r + 10);
    if (id != 6 || strings + offset + length > t.size()) continue;
    const std::uint8_t* text = t.data() + strings + offset;
    if (platform == 3) {
      std::wstring wide;
      for (unsigned j = 0; j + 1 < length; j += 2)
        wide += static_cast<wchar_t>(text[j] << 8 | text[j + 1]);
      return Narrow(wide);
    }
    if (platform == 1 && mac.empty()) mac.assign(reinterpret_cast<const char*>(text), length);
  }
  return mac.empty() ? "(no name ID 6)" : mac;
}

// Whether the font GDI selected is the file that was added, byte for byte:
// a font of the same names from elsewhere is not the one under test.
bool ServesFile(HDC dc, const std::vector<std::uint8_t>& file) {
  const DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
  if (size == GDI_ERROR || size != file.size()) return false;
  std::vector<std::uint8_t> served(size);
  return GetFontData(dc, 0, 0, served.data(), size) == size && served == file;
}

// One field: its name, and how many PFMs it matched in.
struct Tally {
  const char* name;
  int matched = 0;
};

int Main(int argc, wchar_t** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: gdi_fonts FONT.otf FILE.pfm [FONT.otf FILE.pfm ...]\n");
    return 2;
  }
  // The whole family first, as an installed one: a bold PFM must find the
  // bold font, not the regular one made bold.
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 1; i < argc; i += 2) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadBytes(argv[i]);
    if (!bytes) {
      std::fprintf(stderr, "gdi_fonts: cannot read %s\n", Narrow(argv[i]).c_str());
      return 2;
    }
    files.push_back(std::move(*bytes));
    if (AddFontResourceExW(argv[i], FR_PRIVATE, nullptr) == 0) {
      std::fprintf(stderr, "gdi_fonts: AddFontResourceExW refused %s\n", Narrow(argv[i]).c_str());
      return 2;
    }
  }
  std::array<Tally, 12> tallies = {{{"font"},
                                    {"tmAscent"},
                                    {"tmDescent"},
                                    {"tmInternalLeading"},
                                    {"tmExternalLeading"},
                                    {"tmAveCharWidth"},
                                    {"tmWeight"},
                                    {"tmItalic"},
                                    {"tmCharSet"},
                                    {"family"},
                                    {"kerning pairs"},
                                    {"kerning amounts"}}};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 2;
  int fonts = 0, all_matched = 0;
  for (int i = 2; i < argc; i += 2) {
    const std::string pfm_path = Narrow(argv[i]);
    const std::string pfm_name = pfm_path.substr(pfm_path.find_last_of("\\/:") + 1);
    const std::optional<std::vector<std::uint8_t>> bytes = ReadBytes(argv[i]);
    std::optional<PfmImage> image;
    if (bytes) {
      image.emplace();
      if (!image->Assign(bytes->data(), bytes->size())) image.reset();
    }
    if (!image) {
      std::fprintf(stderr, "gdi_fonts: cannot read %s\n", pfm_path.c_str());
      return 2;
    }
    const Expected e = FromPfm(*image);
    LOGFONTW request{};
    request.lfHeight = -1000;
    request.lfWeight = e.weight;
    request.lfItalic = e.italic;
    request.lfCharSet = static_cast<BYTE>(e.charset);
    const std::wstring face = Decode(e.face, CodePage(static_cast<std::uint8_t>(e.charset)));
    lstrcpynW(request.lfFaceName, face.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&request);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    wchar_t got_face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, got_face);
    const std::string font_name = PostScriptName(dc);
    const bool same_file = ServesFile(dc, files[static_cast<std::size_t>(i / 2 - 1)]);
    const DWORD pair_count = GetKerningPairsW(dc, 0, nullptr);
    std::vector<KERNINGPAIR> got_pairs(pair_count);
    if (pair_count) GetKerningPairsW(dc, pair_count, got_pairs.data());
    SelectObject(dc, old);
    DeleteObject(font);

    // The amounts of the pairs both sides have, and the pairs missing. GDI
    // rounds an amount away from zero, by one unit at this size under Wine,
    // so a unit either way is the same amount.
    std::map<std::pair<wchar_t, wchar_t>, int> served;
    for (const KERNINGPAIR& p : got_pairs)
      served.emplace(std::pair{p.wFirst, p.wSecond}, p.iKernAmount);
    int missing = 0, wrong = 0;
    std::string first_wrong;
    for (const auto& [chars, amount] : e.pairs) {
      auto it = served.find(chars);
      if (it == served.end()) {
        ++missing;
      } else if (std::abs(it->second - amount) > 1) {
        if (!wrong++) {
          char text[96];
          std::snprintf(text, sizeof text, "U+%04X U+%04X %d, PFM %d", chars.first, chars.second,
                        it->second, amount);
          first_wrong = text;
        }
      }
    }

    std::string line = pfm_name + " (" + e.face + (e.weight > 500 ? " bold" : "") +
                       (e.italic ? " italic" : "") + "):";
    std::string faults;
    auto compare = [&](std::size_t field, long got, long want) {
      if (got == want) {
        ++tallies[field].matched;
        return;
      }
      faults += std::string(" ") + tallies[field].name + " " + std::to_string(got) + ", PFM " +
                std::to_string(want) + ";";
    };
    if (font_name == e.font_name && same_file) {
      ++tallies[0].matched;
    } else {
      faults += " font " + font_name + " (face " + Narrow(got_face) +
                (same_file ? "" : ", not the file added with it") + "), PFM " + e.font_name + ";";
    }
    compare(1, tm.tmAscent, e.ascent);
    compare(2, tm.tmDescent, e.descent);
    compare(3, tm.tmInternalLeading, e.internal_leading);
    compare(4, tm.tmExternalLeading, e.external_leading);
    compare(5, tm.tmAveCharWidth, e.average_width);
    compare(6, tm.tmWeight, e.weight);
    compare(7, tm.tmItalic != 0, e.italic);
    compare(8, tm.tmCharSet, e.charset);
    compare(9, tm.tmPitchAndFamily & 0xF0, e.family);
    compare(10, static_cast<long>(pair_count), static_cast<long>(e.pair_count));
    if (missing == 0 && wrong == 0) {
      ++tallies[11].matched;
    } else {
      faults += " kerning amounts: " + std::to_string(missing) + " of " +
                std::to_string(e.pairs.size()) + " pairs missing, " + std::to_string(wrong) +
                " differ" + (wrong ? " (first " + first_wrong + ")" : "") + ";";
    }
    ++fonts;
    if (faults.empty()) {
      ++all_matched;
      line += " ok";
    } else {
      faults.pop_back();
      line += faults;
    }
    std::printf("%s\n", line.c_str());
  }
  DeleteDC(dc);
  for (const Tally& t : tallies) std::printf("%-18s %d of %d\n", t.name, t.matched, fonts);
  std::printf("%d of %d fonts matched in every field\n", all_matched, fonts);
  std::fflush(stdout);
  return all_matched == fonts ? 0 : 1;
}

}  // namespace
}  // namespace kelmetra

int wmain(int argc, wchar_t** argv) { return kelmetra::Main(argc, argv); }
