// The Type 1 reader: the model of a font made here, refusals, the clear-text
// ItalicAngle, and every corpus font against its maker's AFM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "afm_reader.h"
#include "font/clear_text.h"
#include "font/type1_font.h"
#include "old_engine.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

std::string FontError(const std::vector<std::uint8_t>& bytes) {
  try {
    LoadType1Font(bytes);
  } catch (const kelmetra::FontError& error) {
    return error.what();
  }
  return "";
}

TEST(Type1FontTest, ModelOfABuiltFontInPfbAndPfa) {
  for (bool pfa : {false, true}) {
    SCOPED_TRACE(pfa ? "PFA" : "PFB");
    Type1Source source;
    source.pfa = pfa;
    source.italic_angle = "-9.46";
    const Type1Font font = LoadType1Font(BuildType1(source));
    EXPECT_EQ(font.FontName, "Tiny-Regular");
    EXPECT_EQ(font.FullName, "Tiny Regular");
    EXPECT_EQ(font.FamilyName, "Tiny");
    EXPECT_EQ(font.Weight, "Regular");
    EXPECT_EQ(font.Version, "001.000");
    EXPECT_EQ(font.Notice, "Made for the tests");
    EXPECT_EQ(font.ItalicAngle, -9.46);
    EXPECT_FALSE(font.IsFixedPitch);
    EXPECT_EQ(font.UnderlinePosition, -100);
    EXPECT_EQ(font.UnderlineThickness, 50);
    EXPECT_EQ(font.FontBBox, (GlyphBox{0, -10, 600, 710}));
    EXPECT_FALSE(font.StandardEncoded);

    ASSERT_EQ(font.glyphs.size(), 5u);
    struct Expected {
      std::string_view name;
      std::int32_t advance;
      GlyphBox box;
      bool outline;
    };
    // O's curves peak at 500.75 and 199.25, while their control points
    // reach 551 and 149: the exact box, rounded outward.
    const Expected expected[] = {{".notdef", 500, {}, false},
                                 {"space", 250, {}, false},
                                 {"A", 500, {10, 0, 490, 700}, true},
                                 {"O", 600, {100, 199, 500, 501}, true},
                                 {"tilde", 333, {50, -10, 250, 10}, true}};
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(font.Name(static_cast<std::uint32_t>(i)), expected[i].name);
      EXPECT_EQ(font.glyphs[i].advance, expected[i].advance);
      EXPECT_EQ(font.glyphs[i].box, expected[i].box);
      EXPECT_EQ(font.glyphs[i].has_outline, expected[i].outline);
      EXPECT_EQ(font.Find(expected[i].name), i);
    }
    EXPECT_EQ(font.Find("B"), Type1Font::kNoGlyph);

    std::map<int, std::string_view> encoded;
    for (int code = 0; code < 256; ++code) {
      if (font.encoding[code] != Type1Font::kNoGlyph)
        encoded[code] = font.Name(font.encoding[code]);
    }
    EXPECT_EQ(encoded,
              (std::map<int, std::string_view>{{32, "space"}, {65, "A"}, {66, "A"}, {79, "O"}}));
  }
}

// A glyph FreeType cannot load is left out of the model, with a warning
// that names it: the glyphs after it, the name look-up and the encoding go
// on as if the font lacked it.
TEST(Type1FontTest, AGlyphThatDoesNotLoadIsLeftOut) {
  const struct {
    std::string_view what;
    std::string charstring;
    std::string_view warning;
    bool old_engine_only;
  } cases[] = {
      {"too few arguments", "0 500 hsbw rlineto endchar",
       "glyph broken does not load (argument stack underflow): it is left out, with its kerning "
       "pairs",
       true},
      {"a path before hsbw", "0 0 rmoveto endchar",
       "glyph broken does not load (opcode syntax error): it is left out, with its kerning pairs",
       true},
      {"a subroutine the font lacks", "0 500 hsbw 99 callsubr endchar",
       HasOldType1Engine()
           ? "glyph broken does not load (opcode syntax error): it is left out, with its kerning "
             "pairs"
           : "glyph broken does not load (broken file): it is left out, with its kerning pairs",
       false},
  };
  const bool old_engine = HasOldType1Engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.old_engine_only && !old_engine) {
      std::printf("not tried, since the Adobe engine loads it: %s\n", std::string(c.what).c_str());
      continue;
    }
    Type1Source source;
    source.glyphs.insert(source.glyphs.begin() + 2, {"broken", c.charstring});
    source.encoding.push_back({66, "broken"});
    source.encoding.push_back({67, "tilde"});
    const Type1Font font = LoadType1Font(BuildType1(source));
    EXPECT_EQ(font.warnings, std::vector<std::string>{std::string(c.warning)});
    std::vector<std::string_view> names;
    for (std::uint32_t i = 0; i < font.glyphs.size(); ++i) names.push_back(font.Name(i));
    EXPECT_EQ(names, (std::vector<std::string_view>{".notdef", "space", "A", "O", "tilde"}));
    EXPECT_EQ(font.Find("broken"), Type1Font::kNoGlyph);
    EXPECT_EQ(font.Find("tilde"), 4u);
    EXPECT_EQ(font.encoding[66], Type1Font::kNoGlyph);
    EXPECT_EQ(font.encoding[67], 4u);
    EXPECT_EQ(font.glyphs[3].advance, 600);
  }
}

// A font whose glyphs mostly fail names the first 20 and counts the rest.
TEST(Type1FontTest, GlyphsThatDoNotLoadAreNamedUpToTwenty) {
  Type1Source source;
  for (int i = 0; i < 23; ++i) {
    std::string name = "g";
    name += std::to_string(i);
    source.glyphs.push_back({name, "0 500 hsbw 99 callsubr endchar"});
  }
  const Type1Font font = LoadType1Font(BuildType1(source));
  EXPECT_EQ(font.glyphs.size(), 5u);
  ASSERT_EQ(font.warnings.size(), 21u);
  EXPECT_EQ(font.warnings[19].rfind("glyph g19 does not load (", 0), 0u) << font.warnings[19];
  EXPECT_EQ(font.warnings[20],
            "3 more glyphs do not load: they are left out too, with their kerning pairs");
}

TEST(Type1FontTest, StandardEncodingAndOtherUnitsPerEm) {
  Type1Source source;
  source.standard_encoding = true;
  // Twice the usual units: every number halves on the way to 1000 per em.
  source.font_matrix = "0.0005 0 0 0.0005 0 0";
  source.font_bbox = "0 -20 1200 1420";
  source.underline_position = "-200";
  source.underline_thickness = "100";
  source.fixed_pitch = true;
  source.italic_angle = "-12";
  const Type1Font font = LoadType1Font(BuildType1(source));
  EXPECT_TRUE(font.StandardEncoded);
  EXPECT_TRUE(font.IsFixedPitch);
  EXPECT_EQ(font.ItalicAngle, -12);
  EXPECT_EQ(font.UnderlinePosition, -100);
  EXPECT_EQ(font.UnderlineThickness, 50);
  EXPECT_EQ(font.FontBBox, (GlyphBox{0, -10, 600, 710}));
  EXPECT_EQ(font.glyphs[2].advance, 250);
  EXPECT_EQ(font.glyphs[2].box, (GlyphBox{5, 0, 245, 350}));
  // StandardEncoding names space, A, O and tilde (126 and 196).
  EXPECT_EQ(font.encoding[32], 1u);
  EXPECT_EQ(font.encoding[65], 2u);
  EXPECT_EQ(font.encoding[66], Type1Font::kNoGlyph);
  EXPECT_EQ(font.encoding[79], 3u);
  EXPECT_EQ(font.encoding[196], 4u);
  EXPECT_EQ(font.encoding[0], Type1Font::kNoGlyph);
}

TEST(Type1FontTest, RefusesWhatIsNotAType1Font) {
  std::mt19937 random(12);
  std::vector<std::uint8_t> noise(4096);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> truncated = BuildType1({});
  truncated.resize(truncated.size() / 2);
  const std::pair<std::string_view, std::vector<std::uint8_t>> cases[] = {
      {"empty", {}},
      {"TrueType", TrueTypeLikeBytes()},
      {"random bytes", noise},
      {"PostScript text", Text("%!PS-Adobe-3.0\n/Times-Roman findfont 12 scalefont setfont\n")},
      {"half a font", truncated},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const std::string message = FontError(bytes);
    EXPECT_NE(message, "");
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
  EXPECT_EQ(FontError({}), "not a Type 1 font (empty file)");
  EXPECT_EQ(FontError(TrueTypeLikeBytes()), "not a Type 1 font");
}

std::optional<double> ClearTextItalicAngle(const std::vector<std::uint8_t>& bytes) {
  const ClearTextValue value = ClearTextNumber(ClearText(bytes), "ItalicAngle");
  if (value.found != ClearTextValue::Found::kNumber) return std::nullopt;
  return value.number;
}

// The decryptions go by blocks with a tail, from a key carried from block
// to block: random subroutines of every length to 64 bytes, in private parts
// of every length modulo 32, come back as the builder's plain cipher wrote
// them, from a PFB and a PFA, with and without leading bytes.
TEST(Type1ProgramTest, SubroutinesOfEveryLengthDecryptWhole) {
  std::mt19937 random(20261225);
  std::vector<std::vector<std::uint8_t>> plain(65);
  Type1Source source;
  for (int length = 0; length <= 64; ++length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      const auto byte = static_cast<std::uint8_t>(random() & 0xFF);
      plain[length].push_back(byte);
      text += (i ? " #" : "#") + std::to_string(byte);
    }
    source.subrs.emplace_back(length, text);
  }
  for (const bool pfa : {false, true}) {
    for (const int len_iv : {4, 0}) {
      for (int pad = 0; pad < 32; ++pad) {
        SCOPED_TRACE(::testing::Message() << (pfa ? "PFA" : "PFB") << ", lenIV " << len_iv
                                          << ", private part padded by " << pad);
        source.pfa = pfa;
        source.len_iv = len_iv;
        source.private_extra = "%" + std::string(pad, 'x');
        const Type1Program program = LoadType1Program(BuildType1(source));
        ASSERT_EQ(program.subrs.size(), plain.size());
        ASSERT_EQ(program.has_subr.size(), plain.size());
        EXPECT_FALSE(program.has_subr[0]);
        for (std::size_t length = 1; length < plain.size(); ++length) {
          EXPECT_TRUE(program.has_subr[length]) << length;
          EXPECT_TRUE(std::ranges::equal(program.subrs[length], plain[length])) << length;
        }
        ASSERT_EQ(program.charstrings.size(), source.glyphs.size());
      }
    }
  }
}

// A procedure of the private part is passed over whole, its braces counted
// outside its strings and comments: a /lenIV inside it is never read.
TEST(Type1ProgramTest, ProceduresOfThePrivatePartArePassedWhole) {
  const std::string_view procedures[] = {
      "/P { (}) /lenIV 0 def } def",  "/P { (a \\) }) /lenIV 0 def } def",
      "/P { % }\n/lenIV 0 def } def", "/P { 1 { 2 } if /lenIV 0 def } def",
      "/P {{}{}} def /Q {x} def",
  };
  for (const std::string_view procedure : procedures) {
    SCOPED_TRACE(procedure);
    Type1Source source;
    source.private_extra = procedure;
    source.subrs = {{0, "#1 #2 #3 #11"}};
    const Type1Program program = LoadType1Program(BuildType1(source));
    EXPECT_EQ(program.private_values.lenIV, 4);
    ASSERT_EQ(program.subrs.size(), 1u);
    EXPECT_TRUE(std::ranges::equal(program.subrs[0], std::vector<std::uint8_t>{1, 2, 3, 11}));
  }
}

// The subroutines and charstrings read the same whatever tokens and spaces
// set them down: the usual shapes are read by shortcuts, the rest the
// general way.
TEST(Type1ProgramTest, EntriesReadTheSameWhateverTheirTokens) {
  struct Case {
    const char* rd;
    const char* nd;
    const char* np;
    const char* entry_end;
    const char* gap = " ";
  } cases[] = {
      {"-|", "|-", "|", "\n"},
      {"RD", "ND", "noaccess put", "\n"},
      {"RD", "ND", "NP", " "},
      {"RD", "ND", "NP", "\t\r\n"},
      {"RD", "ND", "NP", "\r"},
      {"RD", "ND", "NP", "\f"},
      {"RD", "ND", "NP", "\n% a comment ND\n  "},
      {"-|", "|-", "|", "%\n"},
      {"RD", "ND", "NP", "\n", "  "},
      {"-|", "|-", "|", "\n", "\t"},
      {"RD", "ND", "NP", "\n", "\n"},
  };
  Type1Source source;
  source.subrs = {{0, "return"}, {1, "100 0 rlineto return"}, {3, "#1 #2 #3 #11"}};
  source.glyphs.push_back({"dot", "0 200 hsbw 0 0 rmoveto 1 callsubr closepath endchar"});
  const Type1Program usual = LoadType1Program(BuildType1(source));
  ASSERT_EQ(usual.charstrings.size(), source.glyphs.size());
  ASSERT_EQ(usual.subrs.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rd << " " << c.nd << " " << c.np << " then '"
                                      << c.entry_end << "', apart by '" << c.gap << "'");
    Type1Source styled = source;
    styled.gap = c.gap;
    styled.rd = c.rd;
    styled.nd = c.nd;
    styled.np = c.np;
    styled.entry_end = c.entry_end;
    const Type1Program program = LoadType1Program(BuildType1(styled));
    EXPECT_EQ(program.font.name_text, usual.font.name_text);
    EXPECT_EQ(program.charstrings, usual.charstrings);
    EXPECT_EQ(program.subrs, usual.subrs);
    EXPECT_EQ(program.has_subr, usual.has_subr);
  }
}

// FreeType puts .notdef first: a later one changes places with glyph 0,
// and without one its own "0 333 hsbw endchar" comes first, glyph 0 last.
TEST(Type1ProgramTest, NotdefTakesTheFirstPlace) {
  const auto glyph = [](std::string name, int width) {
    return Type1GlyphSource{std::move(name), "0 " + std::to_string(width) + " hsbw endchar"};
  };
  // 0 width hsbw endchar, for widths 108 to 363
  const auto hsbw = [](int width) {
    return std::vector<std::uint8_t>{139, 247, static_cast<std::uint8_t>(width - 108), 13, 14};
  };
  struct Case {
    std::vector<Type1GlyphSource> glyphs;
    std::string names;        // in the program's order
    std::vector<int> widths;  // the same
  } cases[] = {
      {{glyph("A", 300), glyph("B", 310), glyph(".notdef", 320), glyph("C", 330)},
       ".notdef B A C",
       {320, 310, 300, 330}},
      {{glyph("A", 300), glyph("B", 310), glyph("C", 330)}, ".notdef B C A", {333, 310, 330, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    Type1Source source;
    source.glyphs = c.glyphs;
    source.encoding = {{65, "A"}};
    const Type1Program program = LoadType1Program(BuildType1(source));
    std::string names;
    for (std::uint32_t i = 0; i < program.font.glyphs.size(); ++i)
      names += (i ? " " : "") + std::string(program.font.Name(i));
    EXPECT_EQ(names, c.names);
    ASSERT_EQ(program.charstrings.size(), c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i)
      EXPECT_TRUE(std::ranges::equal(program.charstrings[i], hsbw(c.widths[i]))) << i;
    EXPECT_EQ(program.font.encoding[65], program.font.Find("A"));
  }
}

TEST(ClearTextTest, ItalicAngleToken) {
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"/ItalicAngle -9.46 def", -9.46},
      {"/ItalicAngle\t-12 def", -12},
      {"/ItalicAngle 0 def", 0},
      {"/ItalicAngle +5.5 def", 5.5},
      {"/ItalicAngle-11.5 def", std::nullopt},  // one name: '-' does not delimit
      {"/ItalicAngleX 3 def /ItalicAngle 4 def", 4},
      {"/ItalicAngle /x def /ItalicAngle 7 def", 7},
      {"/ItalicAngle", std::nullopt},
      {"/ItalicAngle -9.4x def", std::nullopt},
      {"/FontName /X def", std::nullopt},
      {"ItalicAngle 5 def", std::nullopt},  // the key, but no literal of it
      {"/xItalicAngle 4 def /ItalicAngleY 3 def", std::nullopt},
      {"//ItalicAngle 8 def", 8},  // immediately evaluated, a literal still
      {"currentfile eexec /ItalicAngle 3 def", std::nullopt},  // past the clear text
      // Comments and strings are no entries, whatever they hold.
      {"% /ItalicAngle -12 def\n/ItalicAngle -3 def", -3},
      {"%/ItalicAngle -12\r/ItalicAngle -3 def", -3},
      {"/Notice (see /ItalicAngle 12) def /ItalicAngle 1 def", 1},
      {"/Notice (a (nested /ItalicAngle 12) pair) def /ItalicAngle 2 def", 2},
      {"/Notice (a (b) /ItalicAngle 12) def /ItalicAngle 2 def", 2},  // the pair inside closes
      {"/Notice (an escaped \\) /ItalicAngle 12) def /ItalicAngle 3 def", 3},
      {"/Notice (\\\\) /ItalicAngle 4 def", 4},  // an escaped backslash ends nothing
      {"<2F4974616C6963> /ItalicAngle 5 def", 5},
      {"<~ /ItalicAngle 12 ~> /ItalicAngle 6 def", 6},
      {"<< /ItalicAngle 7 >>", 7},
      {"/Notice (never closed /ItalicAngle 12 def", std::nullopt},
      // Only finite numbers.
      {"/ItalicAngle inf def", std::nullopt},
      {"/ItalicAngle nan def", std::nullopt},
      {"/ItalicAngle 1e999 def", std::nullopt},
      {"/ItalicAngle (12) def", std::nullopt},
  };
  for (const auto& [text, angle] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ClearTextItalicAngle(Text(text)), angle);
  }
  // A PFB: only its first segment counts.
  std::vector<std::uint8_t> pfb = {0x80, 0x01, 5, 0, 0, 0};
  for (char c : std::string_view("/Ital/ItalicAngle 2 def"))
    pfb.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(ClearTextItalicAngle(pfb), std::nullopt);
  Type1Source source;
  source.italic_angle = "-15.5";
  EXPECT_EQ(ClearTextItalicAngle(BuildType1(source)), -15.5);
}

// Several keys in one scan find what a scan for each key alone finds, where
// one key's literal is another's value or its own.
TEST(ClearTextTest, NumbersOfSeveralKeysAsOneByOne) {
  constexpr std::string_view kKeys[] = {"ItalicAngle", "UnderlinePosition", "UnderlineThickness"};
  const std::string_view cases[] = {
      "/ItalicAngle -9 def /UnderlinePosition -100 def /UnderlineThickness 50 def",
      "/UnderlineThickness 50 def /ItalicAngle 0 def",
      "/ItalicAngle /UnderlinePosition -100 def",
      "/UnderlinePosition /UnderlinePosition -100 def /UnderlinePosition 7 def",
      "/ItalicAngle /ItalicAngle /ItalicAngle 3 def",
      "/ItalicAngle x /UnderlinePosition /ItalicAngle 4 /UnderlineThickness",
      "/ItalicAngle (1) def /ItalicAngle 2 def /UnderlinePosition inf def",
      "% /ItalicAngle 1\n/Notice (/UnderlinePosition 2) def /UnderlineThickness 3",
      "/FontName /X def",
      "",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    ClearTextValue values[std::size(kKeys)];
    ClearTextNumbers(text, kKeys, values);
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      SCOPED_TRACE(kKeys[i]);
      const ClearTextValue alone = ClearTextNumber(text, kKeys[i]);
      EXPECT_EQ(values[i].found, alone.found);
      EXPECT_EQ(values[i].number, alone.number);
      EXPECT_EQ(values[i].token, alone.token);
    }
  }
}

// The FontName as the reader takes it: the last one of the clear text,
// a name or a string's text, never one in a procedure, comment or string.
TEST(ClearTextTest, FontNameWithoutTheReader) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/FontName /Times-Roman def", "Times-Roman"},
      {"/FontName (Times Roman) def", "Times Roman"},
      {"/FontName /A def /FontName /B def", "B"},
      {"/FontName /A def { /FontName /B } def", "A"},
      {"% /FontName /B def\n/FontName /A def", "A"},
      {"/Notice (/FontName /B) def /FontName /A def", "A"},
      {"/FontName 12 def", std::nullopt},
      {"/FontName", std::nullopt},
      {"/FullName (X) def", std::nullopt},
      {"currentfile eexec /FontName /A def", std::nullopt},  // past the clear text
  };
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ClearTextFontName(ClearText(Text(text))), name);
  }
  // The same name as the reader's, for a font the builder makes.
  Type1Source source;
  source.font_name = "Kelmetra-Test";
  const std::vector<std::uint8_t> font = BuildType1(source);
  EXPECT_EQ(ClearTextFontName(ClearText(font)), ReadType1FontName(font));
}

TEST(ClearTextTest, PostScriptNumbers) {
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"12", 12},
      {"-12", -12},
      {"+12", 12},
      {"-41.5039", -41.5039},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1.5E-2", 0.015},
      {"16#FF", 255},
      {"8#777", 511},
      {"2#102", std::nullopt},
      {"-16#FF", std::nullopt},
      {"37#1", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"1.2.3", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"nan", std::nullopt},
      {"infinity", std::nullopt},
      {"0x10", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
  };
  for (const auto& [token, number] : cases) EXPECT_EQ(PostScriptNumber(token), number) << token;
}

// A key without a finite number: FreeType's value, and a warning that says
// what the font held.
TEST(ClearTextTest, FontInfoNumbersAndTheirRepairs) {
  Type1Source source;
  source.font_info_extra = "% /ItalicAngle -12 def\n/Comment (/UnderlinePosition -7) def";
  source.notice = "Not /ItalicAngle 9 but";
  source.italic_angle = "-9.5";
  source.underline_position = "-41.5039";
  source.underline_thickness = "43.9453";
  Type1Font font = LoadType1Font(BuildType1(source));
  EXPECT_EQ(font.ItalicAngle, -9.5);
  EXPECT_EQ(font.UnderlinePosition, -41.5039);
  EXPECT_EQ(font.UnderlineThickness, 43.9453);
  EXPECT_EQ(font.warnings, std::vector<std::string>{});

  source.italic_angle = "inf";
  source.underline_thickness = "1e999";
  font = LoadType1Font(BuildType1(source));
  EXPECT_EQ(font.ItalicAngle, 0);
  EXPECT_EQ(font.UnderlineThickness, 1);  // FreeType reads 1e999 as 1
  EXPECT_EQ(font.warnings,
            (std::vector<std::string>{
                "the font's /ItalicAngle is 'inf', not a finite number; FreeType's value 0 is "
                "written",
                "the font's /UnderlineThickness is '1e999', not a finite number; FreeType's value "
                "1 is written"}));
}

// Passing to a literal skims the text as the tokens would: one inside a
// comment or string is not it, and the tokens after it come the same.
TEST(ClearTextTest, PassingToALiteralAgreesWithTheTokens) {
  const std::string_view texts[] = {
      "/FontName /X def /Encoding StandardEncoding def",
      "% /Encoding in a comment\r/Encoding 1 def",
      "(a /Encoding (nested) \\) /Encoding) /Encoding 2 def",
      "<2F456E636F64696E67> <~/Encoding~> << /Encoding 3 >> def",
      "//Encoding 4",
      "/EncodingX 5 /Encoding",
      "/Encoding",
      "/Encodin",
      "(unclosed /Encoding",
      "<unclosed /Encoding",
      "(escape at the end \\",
      "abc/Encoding{/Encoding}[1]",
      "",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    Tokenizer tokens(text);
    bool found = false;
    for (Token token = tokens.Next(); token.kind != TokenKind::kEnd; token = tokens.Next()) {
      if (token.kind == TokenKind::kLiteralName && token.text == "Encoding") {
        found = true;
        break;
      }
    }
    Tokenizer skim(text);
    EXPECT_EQ(skim.PassLiteral("Encoding"), found);
    for (;;) {
      const Token a = tokens.Next(), b = skim.Next();
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.text, b.text);
      if (a.kind == TokenKind::kEnd || b.kind == TokenKind::kEnd) break;
    }
  }
}

// FreeType reads only the "dup N /name put" entries of an Encoding; the
// font's program computes the rest.
TEST(ClearTextTest, EncodingPrograms) {
  const std::string fill = "256 array 0 1 255 {1 index exch /.notdef put} for ";
  struct Case {
    std::string program;
    std::map<int, std::string_view> names;  // every named code
  };
  const Case cases[] = {
      {fill + "dup 65 /A put readonly", {{65, "A"}}},
      {"256 array\n0 1 255\t{ 1  index exch\n/.notdef put }for dup 66 /B put", {{66, "B"}}},
      // The computed codes: 65-67 copied to 0-2, 66 to 127.
      {fill + "dup 65 /A put dup 66 /B put dup 67 /C put "
              "dup dup 65 3 getinterval 0 exch putinterval dup dup 127 exch 66 get put",
       {{0, "A"}, {1, "B"}, {2, "C"}, {65, "A"}, {66, "B"}, {67, "C"}, {127, "B"}}},
      // getinterval gives a view: a put through it changes the array.
      {fill + "dup 10 2 getinterval 1 /Z put", {{11, "Z"}}},
      // "dup N /name put" on a view, and with a signed code.
      {fill + "dup 20 4 getinterval dup 3 /Y put pop dup +5 /five put", {{5, "five"}, {23, "Y"}}},
      // Overlapping copies read the source as it was.
      {fill + "dup 1 /a put dup 2 /b put dup dup 1 2 getinterval 2 exch putinterval",
       {{1, "a"}, {2, "a"}, {3, "b"}}},
      {fill + "dup 32 /space put 1 2 exch pop pop dup 0 index pop pop", {{32, "space"}}},
      // The usual entries read at once, and those spaced, commented or
      // named otherwise.
      {fill + "dup 65/A put dup 66\n/B\tput dup 67 //C put dup 68 /D % D\n put dup 069 /E put "
              "dup 1 /x\nput dup 2 /y put% y\n dup 255 / put",
       {{1, "x"}, {2, "y"}, {65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {69, "E"}}},
      {"StandardEncoding", {}},                  // checked below
      {"ISOLatin1Encoding dup length pop", {}},  // 'length' is not among them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string text = "/FontName /X def /Encoding " + c.program + " def /Other 1 def";
    const EncodingProgram program = EvaluateEncoding(text);
    if (c.program.starts_with("ISOLatin1Encoding")) {
      EXPECT_FALSE(program.evaluated);
      EXPECT_EQ(program.problem, "'length' stands in the /Encoding program");
      continue;
    }
    ASSERT_TRUE(program.evaluated) << program.problem;
    if (c.program == "StandardEncoding") {
      EXPECT_TRUE(program.standard);
      EXPECT_EQ(program.names[39], "quoteright");
      EXPECT_EQ(program.names[0], "");
      continue;
    }
    EXPECT_FALSE(program.standard);
    std::map<int, std::string_view> names;
    for (int code = 0; code < 256; ++code) {
      if (!program.names[code].empty()) names[code] = program.names[code];
    }
    EXPECT_EQ(names, c.names);
  }
  const EncodingProgram latin = EvaluateEncoding("/Encoding ISOLatin1Encoding def");
  ASSERT_TRUE(latin.evaluated);
  EXPECT_FALSE(latin.standard);
  EXPECT_EQ(latin.names[45], "minus");
  EXPECT_EQ(latin.names[0xA9], "copyright");
  EXPECT_EQ(latin.names[0x90], "dotlessi");
}

TEST(ClearTextTest, EncodingProgramsThatAreNotRead) {
  const std::string fill = "256 array 0 1 255 {1 index exch /.notdef put} for ";
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "the clear text has no /Encoding"},
      {"/Encoding " + fill + "dup 32 /space put", "the /Encoding program has no def"},
      {"/Encoding " + fill + "dup 32 (space) cvn put def", "the /Encoding program holds a string"},
      {"/Encoding " + fill + "dup 32 /space put 5 def",
       "the /Encoding program does not leave one array for its def"},
      {"/Encoding " + fill + "pop def",
       "the /Encoding program does not leave one array for its def"},
      {"/Encoding 256 array 0 1 127 {1 index exch /.notdef put} for def",
       "the fill loop of the /Encoding program does not run from 0 to 255"},
      {"/Encoding 256 array 0 1 255 {1 index exch /space put} for def",
       "the /Encoding program holds a procedure other than the fill loop"},
      {"/Encoding " + fill + "dup 256 /x put def", "'put' is out of range"},
      {"/Encoding " + fill + "dup -1 get def", "'get' is out of range"},
      {"/Encoding " + fill + "dup 250 10 getinterval def", "'getinterval' is out of range"},
      {"/Encoding " + fill + "dup 32 /x exch put def", "'put' finds an operand of another type"},
      {"/Encoding exch def", "'exch' finds too few operands"},
      {"/Encoding StandardEncoding dup 32 /x put def", "'put' writes a read-only array"},
      {"/Encoding 1000 array def", "the /Encoding program makes an array of 1000"},
      {"/Encoding 100000 array def", "the /Encoding program holds the number 100000"},
      {"/Encoding 2.5 array def", "'2.5' stands in the /Encoding program"},
      {"/Encoding " + fill + "dup 32 32 put def",
       "the /Encoding program puts something other than a name at code 32"},
      {"/Encoding [/a /b] def", "'[' stands in the /Encoding program"},
  };
  for (const auto& [text, problem] : cases) {
    SCOPED_TRACE(text);
    const EncodingProgram program = EvaluateEncoding(text);
    EXPECT_FALSE(program.evaluated);
    EXPECT_EQ(program.problem, problem);
  }
  // A program that never stops growing stops at a bound.
  std::string deep = "/Encoding 256 array";
  for (int i = 0; i < 5000; ++i) deep += " dup";
  EXPECT_EQ(EvaluateEncoding(deep + " def").problem, "the /Encoding program fills its stack");
}

// Through the whole reader: the computed codes reach their glyphs, and a
// program it cannot read leaves FreeType's encoding, said in a warning.
TEST(Type1FontTest, TheEncodingTheFontComputes) {
  Type1Source source;
  source.encoding_program =
      "256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put dup 79 /O put "
      "dup dup 65 1 getinterval 0 exch putinterval dup dup 127 exch 79 get put readonly";
  Type1Font font = LoadType1Font(BuildType1(source));
  EXPECT_EQ(font.warnings, std::vector<std::string>{});
  EXPECT_EQ(font.encoding[0], 2u);
  EXPECT_EQ(font.encoding[65], 2u);
  EXPECT_EQ(font.encoding[79], 3u);
  EXPECT_EQ(font.encoding[127], 3u);
  EXPECT_EQ(font.encoding[32], Type1Font::kNoGlyph);
  EXPECT_FALSE(font.StandardEncoded);

  source.encoding_program =
      "256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put dup 79 /O put "
      "dup 0 /A put 0 pop 1 1 add pop";
  font = LoadType1Font(BuildType1(source));
  EXPECT_EQ(font.encoding[0], 2u);
  EXPECT_EQ(font.encoding[65], 2u);
  EXPECT_EQ(font.encoding[79], 3u);
  EXPECT_EQ(font.warnings, std::vector<std::string>{
                               "the font's Encoding is not read here: 'add' stands in the "
                               "/Encoding program; FreeType's encoding is used, with 3 codes"});
}

// Advances are rounded once, from FreeType's 16.16 value: at 1024 units per
// em, 875 units are 854.49 and 64 are 62.5, which 26.6 first made 854.5.
TEST(Type1FontTest, AdvancesAndUnderlineAtOtherUnitsPerEm) {
  Type1Source source;
  source.font_matrix = "0.0009765625 0 0 0.0009765625 0 0";
  source.underline_position = "-100";
  source.underline_thickness = "51.2";
  source.glyphs = {{".notdef", "0 875 hsbw endchar"},
                   {"half", "0 64 hsbw endchar"},
                   {"em", "0 1024 hsbw endchar"},
                   {"minus", "0 -64 hsbw endchar"}};
  const Type1Font font = LoadType1Font(BuildType1(source));
  ASSERT_EQ(font.glyphs.size(), 4u);
  EXPECT_EQ(font.glyphs[0].advance, 854);
  EXPECT_EQ(font.glyphs[1].advance, 63);
  EXPECT_EQ(font.glyphs[2].advance, 1000);
  EXPECT_EQ(font.glyphs[3].advance, -62);
  EXPECT_EQ(font.UnderlinePosition, -97.6563);
  EXPECT_EQ(font.UnderlineThickness, 50);
}

// Boxes are the outline's extrema, computed here: FreeType 2.12's
// FT_Outline_Get_BBox puts the top of the first curve at 274, below the
// curve's own end point at 431 (found by comparing random cubics with a
// double-precision computation).
TEST(Type1FontTest, ExactBoxesOfCurves) {
  Type1Source source;
  source.glyphs = {
      {".notdef", "0 500 hsbw endchar"},
      // from (275,-621) through (521,923) and (-497,-129) to (-578,431);
      // its x peaks at 313.248
      {"missed",
       "0 500 hsbw 275 -621 rmoveto 246 1544 -1018 -1052 -81 560 rrcurveto closepath "
       "endchar"},
      // peaks at exactly 3 and 427.5 (y 291, 473, 473, 291)
      {"whole", "0 500 hsbw 0 0 rmoveto 0 4 10 0 0 -4 rrcurveto closepath endchar"},
      {"arch",
       "0 500 hsbw 571 291 rmoveto -153 182 -280 0 -153 -182 rrcurveto closepath "
       "endchar"},
      // a flat cubic whose control points lie past its ends: x runs from
      // 95.62 to 282.89
      {"straight", "0 500 hsbw 100 100 rmoveto -50 0 400 0 -250 0 rrcurveto closepath endchar"},
  };
  const Type1Font font = LoadType1Font(BuildType1(source));
  ASSERT_EQ(font.glyphs.size(), 5u);
  EXPECT_EQ(font.glyphs[1].box, (GlyphBox{-578, -621, 314, 431}));
  EXPECT_EQ(font.glyphs[2].box, (GlyphBox{0, 0, 10, 3}));
  EXPECT_EQ(font.glyphs[3].box, (GlyphBox{-15, 291, 571, 428}));
  EXPECT_EQ(font.glyphs[4].box, (GlyphBox{95, 100, 283, 100}));
}

// FreeType hands the strings over as the font writes them, escapes and all.
TEST(ClearTextTest, PostScriptStringEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Copyright \\050URW\\051++", "Copyright (URW)++"},
      {"a\\(b\\)c\\\\d", "a(b)c\\d"},
      {"tab\\there\\nline", "tab\there\nline"},
      {"\\0\\7\\101\\1010", std::string_view("\0\7A"
                                             "A0",
                                             5)},
      {"joined\\\nhere \\\r\nand here", "joinedhere and here"},
      {"\\q stays q, and a last \\", "q stays q, and a last \\"},
      {"(balanced) parens", "(balanced) parens"},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(PostScriptStringText(raw), text) << raw;
  Type1Source source;
  source.notice = "Copyright \\050c\\051 1999";
  EXPECT_EQ(LoadType1Font(BuildType1(source)).Notice, "Copyright (c) 1999");
}

// The corpus: every PFB against the AFM its maker shipped beside it.
struct BoxTally {
  long same = 0;
  long total = 0;  // glyphs, each counted once however many codes it has
};

BoxTally CompareWithVendor(const fs::path& dir) {
  BoxTally tally;
  for (const fs::path& pfb : FilesIn(dir, ".pfb")) {
    fs::path afm = pfb;
    afm.replace_extension(".afm");
    if (!fs::exists(afm)) continue;
    SCOPED_TRACE(pfb.string());
    const std::string bytes = ReadFile(pfb.string());
    const Type1Font font =
        LoadType1Font({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    for (const auto& [name, lines] : ReadAfm(ReadFile(afm.string())).ByName()) {
      SCOPED_TRACE(name);
      const std::uint32_t glyph = font.Find(name);
      EXPECT_NE(glyph, Type1Font::kNoGlyph);
      if (glyph == Type1Font::kNoGlyph) continue;
      for (const AfmCharacter& vendor : lines) {
        EXPECT_EQ(font.glyphs[glyph].advance, vendor.width);
        if (vendor.code >= 0) {
          EXPECT_EQ(font.encoding[static_cast<std::size_t>(vendor.code)], glyph);
        }
      }
      ++tally.total;
      const GlyphBox& box = font.glyphs[glyph].box;
      if (AfmBox{box.left, box.bottom, box.right, box.top} == lines.front().box) ++tally.same;
    }
  }
  return tally;
}

TEST(Type1FontCorpusTest, AmsFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "ams-cm";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const BoxTally tally = CompareWithVendor(dir);
  std::cout << "AMS boxes equal to the vendor's: " << tally.same << " of " << tally.total << "\n";
  EXPECT_GT(tally.total, 9000);
  EXPECT_GE(tally.same * 1000, tally.total * 999);
}

TEST(Type1FontCorpusTest, UrwFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "urw";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const BoxTally tally = CompareWithVendor(dir);
  // These AFM files give control-point boxes, so about 1% differ.
  std::cout << "URW boxes equal to the vendor's: " << tally.same << " of " << tally.total << "\n";
  EXPECT_GT(tally.total, 10000);
  EXPECT_GE(tally.same * 100, tally.total * 95);
}

}  // namespace
}  // namespace kelmetra::testing
