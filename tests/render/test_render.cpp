// The printer languages drawn: PCL 5 and ESC/P 2 streams through the
// renderer, read back from the draw log. A run is at x = the margin +
// column x pitch, y = the top margin + line x line spacing.
#include "host.h"
#include "render.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

using namespace std::string_literals;
using render::Language;
using render::Paper;

// The symbol sets' characters, as the preview destinations convert them.
std::optional<render::ByteTable> byteToUtf8(const char *szCharset) {
  return win16::host::ConvertEachByte(szCharset, "UTF-8");
}
using render::Setup;

// What the renderer draws from sBytes, fed in pieces of cbPiece bytes.
std::string drawn(const std::string &sBytes, Language language = Language::Pcl,
                  const Setup &setup = {}, size_t cbPiece = 0) {
  char *lpLog = nullptr;
  size_t cbLog = 0;
  std::FILE *lpFile = open_memstream(&lpLog, &cbLog);
  {
    render::DrawLog log(lpFile);
    Setup withCharsets = setup;
    withCharsets.pfnCharsets = byteToUtf8;
    auto lpRenderer = render::makeRenderer(language, log, withCharsets);
    const auto *lpBytes = reinterpret_cast<const uint8_t *>(sBytes.data());
    size_t cbStep = cbPiece ? cbPiece : std::max<size_t>(sBytes.size(), 1);
    for (size_t i = 0; i < sBytes.size(); i += cbStep)
      lpRenderer->feed(lpBytes + i, std::min(cbStep, sBytes.size() - i));
    lpRenderer->finish();
  }
  std::fclose(lpFile);
  std::string sLog(lpLog, cbLog);
  std::free(lpLog);
  return sLog;
}

constexpr const char *kLetter = "page 1 612.00 792.00\n";

struct Case {
  const char *szRule;
  std::string sBytes;
  std::string sDrawn;
};

void check(const Case &c, Language language, const Setup &setup = {}) {
  SCOPED_TRACE(c.szRule);
  EXPECT_EQ(drawn(c.sBytes, language, setup), c.sDrawn);
}

TEST(Pcl, DrawsTextWhereThePrinterPutsIt) {
  const std::string sE = "\x1b"
                         "E";
  const Case aCases[] = {
      {"lines from the half-inch top margin, columns from the printer's offset",
       sE + "Hello\r\nWorld\x0c",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain Hello\n"
                              "text 1 18.00 48.00 10.00 medium plain World\nend 1\n"},
      {"133 columns fit in 16.67 pitch; the next is clipped, and the page says so",
       sE + "\x1b(s16.67H" + std::string(133, 'x') + "y",
       std::string(kLetter) + "text 1 18.00 36.00 16.67 medium plain " + std::string(133, 'x') +
           "\nend 1 text beyond the right margin not shown\n"},
      {"8 lines per inch", sE + "\x1b&l8Da\r\nb",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 18.00 45.00 10.00 medium plain b\nend 1\n"},
      {"a vertical motion index of 7/48 inch", sE + "\x1b&l7Ca\r\nb",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 18.00 46.50 10.00 medium plain b\nend 1\n"},
      {"bold and underline switch within a line", sE + "a\x1b(s3Bb\x1b(s0B\x1b&d0Dc\x1b&d@d",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 25.20 36.00 10.00 bold plain b\n"
                              "text 1 32.40 36.00 10.00 medium underline c\n"
                              "rule 1 32.40 45.84 7.20 0.72 black\n"
                              "text 1 39.60 36.00 10.00 medium plain d\nend 1\n"},
      {"a form feed ends every page, a blank one too; ESC E only one with marks",
       sE +
           "a\x0c\x0c"
           "b" +
           sE,
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\nend 1\n" +
           "page 2 612.00 792.00\nend 2\npage 3 612.00 792.00\n"
           "text 3 25.20 36.00 10.00 medium plain b\nend 3\n"},
      {"a backspace overstrikes",
       sE + "\x08"
            "a\x08"
            "b",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 18.00 36.00 10.00 medium plain b\nend 1\n"},
      {"symbol sets: Roman-8, PC-8, PC-850, Windows Latin 1, ISO 8859-1",
       sE + "\x1b(8U\xc5\x1b(10U\x81\x1b(12U\x9b\x1b(19U\x80\x1b(0N\xe9",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain éüø€é\nend 1\n"},
      {"commands not drawn, and their data, are passed over exactly; a raster row moves the "
       "cursor to the page's left edge and down",
       "\x1b%-12345X@PJL SET COPIES=1\r\n@PJL ENTER LANGUAGE=PCL\r\n" + sE +
           "a\x1b*b5W\x1b"
           "E\r\nzb\x1b(s4Wabcdc\x1b*c100a50b0Pd\x1b&f1Ye\x1b(s0p10h0Bf"
           "\x1b&l1x1S\x1b*r0Fg\x1b)s3W\x0c\x0c\x0ch",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 18.00 36.96 10.00 medium plain bc\n"
                              "rule 1 32.40 45.96 24.00 12.00 black\n"
                              "text 1 32.40 36.96 10.00 medium plain defgh\n"
                              "end 1 raster graphics and downloaded fonts not shown\n"},
      {"rules in dots and decipoints, black and shaded, from the cursor on the baseline",
       sE + "\x1b&a10C\x1b*c300a6b0P\x1b*c720h36v25g2P\x1b*c0a0P",
       std::string(kLetter) + "rule 1 90.00 45.00 72.00 1.44 black\n"
                              "rule 1 90.00 45.00 72.00 3.60 shade30\nend 1\n"},
      {"a macro's definition draws nothing; a page that calls one says so",
       sE + "\x1b&f1y0XHIDDEN\r\n\x1b(s3B\x1b&f1Xa\x1b&f1y3Xb",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain ab\nend 1 macros not shown\n"},
      {"HP-GL/2 is passed over to the next escape", sE + "a\x1b%0BIN;PD0,0;\x1b%0Ab",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain ab\n"
                              "end 1 vector graphics not shown\n"},
      {"transparent data prints its bytes",
       sE + "\x1b&p3X\x1b\r"
            "a",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\nend 1\n"},
  };
  for (const Case &c : aCases)
    check(c, Language::Pcl);
}

TEST(Pcl, PageSizeOrientationAndMargins) {
  const std::string sE = "\x1b"
                         "E";
  std::string sSixtyLineEnds;
  for (int i = 0; i < 60; i++)
    sSixtyLineEnds += "\r\n";
  const Case aCases[] = {
      {"A4", sE + "\x1b&l26Aa",
       "page 1 595.28 841.89\ntext 1 17.04 36.00 10.00 medium plain a\nend 1\n"},
      {"landscape letter", sE + "\x1b&l1Oa",
       "page 1 792.00 612.00\ntext 1 14.40 36.00 10.00 medium plain a\nend 1\n"},
      {"landscape A3", sE + "\x1b&l27a1Oa",
       "page 1 1190.55 841.89\ntext 1 14.16 36.00 10.00 medium plain a\nend 1\n"},
      {"a page length of 84 lines at 6 lpi is legal", sE + "\x1b&l84Pa",
       "page 1 612.00 1008.00\ntext 1 18.00 36.00 10.00 medium plain a\nend 1\n"},
      {"legal", sE + "\x1b&l3Aa",
       "page 1 612.00 1008.00\ntext 1 18.00 36.00 10.00 medium plain a\nend 1\n"},
      {"executive", sE + "\x1b&l1Aa",
       "page 1 522.00 756.00\ntext 1 18.00 36.00 10.00 medium plain a\nend 1\n"},
      {"a left margin in columns", sE + "\x1b&a10Lx\r\ny",
       std::string(kLetter) + "text 1 90.00 36.00 10.00 medium plain x\n"
                              "text 1 90.00 48.00 10.00 medium plain y\nend 1\n"},
      {"text past the right margin is clipped", sE + "\x1b&a4Mabcdefg",
       std::string(kLetter) +
           "text 1 18.00 36.00 10.00 medium plain abcde\nend 1 text beyond the right margin not "
           "shown\n"},
      {"or wraps where wrapping is on", sE + "\x1b&a4M\x1b&s0Cabcdefg",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain abcde\n"
                              "text 1 18.00 48.00 10.00 medium plain fg\nend 1\n"},
      {"a top margin and a text length in lines", sE + "\x1b&l2E\x1b&l3Fa\r\nb\r\nc\r\nd",
       std::string(kLetter) + "text 1 18.00 24.00 10.00 medium plain a\n"
                              "text 1 18.00 36.00 10.00 medium plain b\n"
                              "text 1 18.00 48.00 10.00 medium plain c\nend 1\n"
                              "page 2 612.00 792.00\ntext 2 18.00 24.00 10.00 medium plain d\n"
                              "end 2\n"},
      {"the text fills the page less a half inch: 60 lines at 6 lpi",
       sE + "a" + sSixtyLineEnds + "z",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\nend 1\n"
                              "page 2 612.00 792.00\ntext 2 18.00 36.00 10.00 medium plain z\n"
                              "end 2\n"},
      {"without perforation skip the 61st line is on the page",
       sE + "\x1b&l0La" + sSixtyLineEnds + "z",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 18.00 756.00 10.00 medium plain z\nend 1\n"},
  };
  for (const Case &c : aCases)
    check(c, Language::Pcl);
  check({"the default paper is A4 when asked for", "a",
         "page 1 595.28 841.89\ntext 1 17.04 36.00 10.00 medium plain a\nend 1\n"},
        Language::Pcl, {Paper::A4});
  check({"the stream's own page size wins", "\x1b&l2Aa",
         std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\nend 1\n"},
        Language::Pcl, {Paper::A4});
}

TEST(Pcl, SpacingTabsAndCursorMoves) {
  const std::string sE = "\x1b"
                         "E";
  const Case aCases[] = {
      {"a tab goes to the next stop of 8 columns", sE + "a\tb\tc",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 75.60 36.00 10.00 medium plain b\n"
                              "text 1 133.20 36.00 10.00 medium plain c\nend 1\n"},
      {"pitch 12, 15 and 17.1", sE + "\x1b(s12Ha\x1b(s15Hb\x1b(s17.1Hc",
       std::string(kLetter) + "text 1 18.00 36.00 12.00 medium plain a\n"
                              "text 1 24.00 36.00 15.00 medium plain b\n"
                              "text 1 28.80 36.00 17.10 medium plain c\nend 1\n"},
      {"proportional text in its size, half of it a character where no font says",
       sE + "\x1b(s1p14VAb\x1b(s0P\x1b(s3Bc",
       std::string(kLetter) + "text 1 18.00 36.00 p14.00/serif medium plain Ab\n"
                              "text 1 32.00 36.00 10.00 bold plain c\nend 1\n"},
      {"an italic style", sE + "a\x1b(s1Sb\x1b(s0Sc",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 25.20 36.00 10.00 medium-italic plain b\n"
                              "text 1 32.40 36.00 10.00 medium plain c\nend 1\n"},
      {"pitch mode 2 is compressed", sE + "\x1b&k2Sa",
       std::string(kLetter) + "text 1 18.00 36.00 16.67 medium plain a\nend 1\n"},
      {"line termination 2: LF is CR LF", sE + "\x1b&k2Gab\ncd",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain ab\n"
                              "text 1 18.00 48.00 10.00 medium plain cd\nend 1\n"},
      {"line termination 1: CR is CR LF", sE + "\x1b&k1Gab\rcd",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain ab\n"
                              "text 1 18.00 48.00 10.00 medium plain cd\nend 1\n"},
      {"columns, rows, dots and decipoints",
       sE + "\x1b&a20Ca\x1b&a2R\x1b&a0Cb\x1b*p300Xc" + "\x1b&a+10Cd\x1b&a1440H\x1b*p+300Ye",
       std::string(kLetter) + "text 1 162.00 36.00 10.00 medium plain a\n"
                              "text 1 18.00 60.00 10.00 medium plain b\n"
                              "text 1 90.00 60.00 10.00 medium plain c\n"
                              "text 1 169.20 60.00 10.00 medium plain d\n"
                              "text 1 162.00 132.00 10.00 medium plain e\nend 1\n"},
      {"a half line feed", sE + "a\x1b=b",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 25.20 42.00 10.00 medium plain b\nend 1\n"},
  };
  for (const Case &c : aCases)
    check(c, Language::Pcl);
}

// Where a printer puts things that a preview once put elsewhere.
TEST(Pcl, DrawsAsThePrinterDoes) {
  const std::string sE = "\x1b"
                         "E";
  std::string sRasterRows;
  for (int i = 0; i < 12; i++)
    sRasterRows += "\x1b*b1W\xff";
  const Case aCases[] = {
      {"a line spacing changed in the middle of a page keeps the line's baseline; the next line "
       "feed moves by the new spacing",
       sE + "a\x1b&l8Db\r\nc\x1b&l4D\r\nd\x1b&l3D\r\ne",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 25.20 38.25 10.00 medium plain b\n"
                              "text 1 18.00 47.25 10.00 medium plain c\n"
                              "text 1 18.00 58.50 10.00 medium plain d\n"
                              "text 1 18.00 78.00 10.00 medium plain e\nend 1\n"},
      {"before the cursor is first placed, the first line follows the spacing; a form feed places "
       "it",
       sE + "\r\x1b&l8Da\x0c\x1b&l4Db",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\nend 1\n" +
           "page 2 612.00 792.00\ntext 2 25.20 29.25 10.00 medium plain b\nend 2\n"},
      {"twelve raster rows at 75 dpi move the cursor down 11.52 points, and the lines after them",
       sE + "a\r\n\x1b&a5C\x1b*r1A" + sRasterRows + "\x1b*rBb\r\nc",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "text 1 54.00 59.52 10.00 medium plain b\n"
                              "text 1 18.00 71.52 10.00 medium plain c\n"
                              "end 1 raster graphics not shown\n"},
      {"rows at 300 dpi, begun at the left edge, and rows skipped",
       sE + "\x1b&a5C\x1b*t300R\x1b*r0A\x1b*b0W\x1b*b99Y\x1b*rCb",
       std::string(kLetter) + "text 1 18.00 60.00 10.00 medium plain b\nend 1\n"},
      {"the fixed underline is 3 dots thick, its middle 5 dots below the baseline, at every pitch",
       sE + "\x1b&d0Da\x1b(s12Hb\x1b(s16.67Hc\x1b&d@",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium underline a\n"
                              "rule 1 18.00 45.84 7.20 0.72 black\n"
                              "text 1 25.20 36.00 12.00 medium underline b\n"
                              "rule 1 25.20 45.84 6.00 0.72 black\n"
                              "text 1 31.20 36.00 16.67 medium underline c\n"
                              "rule 1 31.20 45.84 4.32 0.72 black\nend 1\n"},
      {"the floating underline lies a fifth of the font's size below", sE + "\x1b&d3Da b",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium underline a b\n"
                              "rule 1 18.00 47.04 21.60 0.72 black\nend 1\n"},
      {"a horizontal motion index spaces the characters and keeps their size",
       sE + "\x1b&k6Hab\x1b(s12Hc",
       std::string(kLetter) + "text 1 18.00 36.00 20.00/10.00 medium plain ab\n"
                              "text 1 25.20 36.00 12.00 medium plain c\nend 1\n"},
      {"after ESC E the symbol set is PC-8", sE + "\x81\x1b(8U\x81\xc5" + sE + "\x84",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain üé\nend 1\n" +
           "page 2 612.00 792.00\ntext 2 18.00 36.00 10.00 medium plain ä\nend 2\n"},
      {"shades have the printer's levels; hatches their names; a hatch that is none fills nothing",
       sE + "\x1b*c72a12b1g2P\x1b*c5g2P\x1b*c25g2P\x1b*c81g2P\x1b*c0g2P\x1b*c1g3P\x1b*c2g3P"
            "\x1b*c3g3P\x1b*c4g3P\x1b*c5g3P\x1b*c6g3P\x1b*c7g3P",
       std::string(kLetter) + "rule 1 18.00 45.00 17.28 2.88 shade2\n"
                              "rule 1 18.00 45.00 17.28 2.88 shade10\n"
                              "rule 1 18.00 45.00 17.28 2.88 shade30\n"
                              "rule 1 18.00 45.00 17.28 2.88 shade90\n"
                              "rule 1 18.00 45.00 17.28 2.88 white\n"
                              "rule 1 18.00 45.00 17.28 2.88 hatch-horizontal\n"
                              "rule 1 18.00 45.00 17.28 2.88 hatch-vertical\n"
                              "rule 1 18.00 45.00 17.28 2.88 hatch-rising\n"
                              "rule 1 18.00 45.00 17.28 2.88 hatch-falling\n"
                              "rule 1 18.00 45.00 17.28 2.88 hatch-square\n"
                              "rule 1 18.00 45.00 17.28 2.88 hatch-diagonal\nend 1\n"},
      {"text beyond the right edge is noted on its page",
       sE + "\x1b&a79Cabc\r\x0c"
            "d",
       std::string(kLetter) + "text 1 586.80 36.00 10.00 medium plain a\n"
                              "end 1 text beyond the right margin not shown\n"
                              "page 2 612.00 792.00\ntext 2 18.00 36.00 10.00 medium plain d\n"
                              "end 2\n"},
      {"a proportional typeface that is not there: sans serif for Arial's, Univers's and "
       "Helvetica's families, serif for the rest",
       sE + "\x1b(s1p12v16602Ta\x1b(s4148Tb\x1b(s24580Tc\x1b(s4101Td\x1b(s0Te",
       std::string(kLetter) + "text 1 18.00 36.00 p12.00/sans medium plain abc\n"
                              "text 1 36.00 36.00 p12.00/serif medium plain de\nend 1\n"},
  };
  for (const Case &c : aCases)
    check(c, Language::Pcl);
  check({"a symbol set given for the printer", sE + "\xc5",
         std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain é\nend 1\n"},
        Language::Pcl, {Paper::Letter, "8U"});
}

TEST(Pcl, AMalformedStreamDrawsWhatItCanAndEndsTheDocument) {
  const Case aCases[] = {
      {"a command cut off at the end", "abc\x1b(s1",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain abc\nend 1\n"},
      {"a byte count beyond the data", "a\x1b*b100Wxyz",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\n"
                              "end 1 raster graphics not shown\n"},
      {"a command broken by a byte that has no place in it",
       "a\x1b&l6\x01"
       "b",
       std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain ab\nend 1\n"},
      {"huge values", "\x1b&l99999999999999999999999D\x1b(s0.0000000001H\x1b&a99999Ca",
       std::string(kLetter) + "end 1 text beyond the right margin not shown\n"},
      {"nothing at all", "", ""},
  };
  for (const Case &c : aCases)
    check(c, Language::Pcl);
}

// Bytes in pieces of any size draw what the whole stream draws.
TEST(Render, ThePiecesOfAStreamDrawWhatTheWholeDoes) {
  for (const char *szFile : {"report132.pcl.prn", "trn.pcl.prn", "german273.escp.prn"}) {
    SCOPED_TRACE(szFile);
    std::string sBytes =
        testing_support::readFile(std::string(SCSXT_SOURCE_DIR) + "/tests/data/" + szFile);
    std::string sWhole = drawn(sBytes, Language::Auto);
    EXPECT_NE(sWhole.find("text 1 "), std::string::npos);
    for (size_t cb : {1, 2, 3, 7, 64})
      EXPECT_EQ(drawn(sBytes, Language::Auto, {}, cb), sWhole) << cb;
  }
}

// Every page begun is ended, whatever the bytes.
TEST(Render, RandomBytesEndEveryPageTheyBegin) {
  std::mt19937 random(1);
  for (Language language : {Language::Pcl, Language::Escp}) {
    for (int i = 0; i < 200; i++) {
      std::string s(4096, '\0');
      for (char &c : s)
        c = static_cast<char>(random() % 4 == 0 ? 0x1b : random());
      std::string sLog = drawn(s, language);
      size_t cBegun = 0, cEnded = 0;
      for (size_t iAt = 0; (iAt = sLog.find("page ", iAt)) != std::string::npos; iAt++)
        cBegun++;
      for (size_t iAt = 0; (iAt = sLog.find("end ", iAt)) != std::string::npos; iAt++)
        cEnded++;
      ASSERT_EQ(cBegun, cEnded) << i;
    }
  }
}

TEST(Escp, DrawsTheExampleProfilesStrings) {
  const std::string sAt = "\x1b@";
  const Case aCases[] = {
      {"bold, underline, elite, condensed pica and 15 cpi",
       sAt + "\x1b"
             "Ea\x1b"
             "F\x1b-\x01"
             "b\x1b-\x00"
             "\x1bMc\x1bP\x0f"
             "d\x12\x1bge"s,
       std::string(kLetter) + "text 1 0.00 0.00 10.00 bold plain a\n"
                              "text 1 7.20 0.00 10.00 medium underline b\n"
                              "rule 1 7.20 9.84 7.20 0.72 black\n"
                              "text 1 14.40 0.00 12.00 medium plain c\n"
                              "text 1 20.40 0.00 17.14 medium plain d\n"
                              "text 1 24.60 0.00 15.00 medium plain e\nend 1\n"},
      {"1/8, 1/6 and n/180 inch lines",
       sAt + "\x1b"
             "0a\r\nb\x1b"
             "3\x3c\r\nc\x1b"
             "2\r\nd",
       std::string(kLetter) + "text 1 0.00 0.00 10.00 medium plain a\n"
                              "text 1 0.00 9.00 10.00 medium plain b\n"
                              "text 1 0.00 33.00 10.00 medium plain c\n"
                              "text 1 0.00 45.00 10.00 medium plain d\nend 1\n"},
      {"a page of 66 lines, and a form feed",
       sAt + "\x1b"
             "C\x42"
             "a\x0c"
             "b",
       "page 1 612.00 792.00\ntext 1 0.00 0.00 10.00 medium plain a\nend 1\n"
       "page 2 612.00 792.00\ntext 2 0.00 0.00 10.00 medium plain b\nend 2\n"},
      {"a page of 8 inches",
       sAt + "\x1b"
             "C\x00\x08"
             "a"s,
       "page 1 612.00 576.00\ntext 1 0.00 0.00 10.00 medium plain a\nend 1\n"},
      {"commands that carry data are passed over by their counts",
       sAt + "a\x1b(Z\x03\x00"
             "xyzb\x1b*\x00\x02\x00"
             "pqc\x1bK\x02\x00"
             "rsd"
             "\x1b.\x01\x14\x14\x01\x10\x00\x01"
             "uve\x1b(-\x03\x00\x01\x01\x01"
             "f"
             "\x1b(-\x03\x00\x01\x01\x00\x1b"
             "D\x08\x10\x00\x1b"
             "b\x00\x02\x00"
             "g"s,
       std::string(kLetter) + "text 1 0.00 0.00 10.00 medium plain abcde\n"
                              "text 1 36.00 0.00 10.00 medium underline f\n"
                              "rule 1 36.00 9.84 7.20 0.72 black\n"
                              "text 1 43.20 0.00 10.00 medium plain g\n"
                              "end 1 raster graphics not shown\n"},
      {"text past the right edge goes on the next line", sAt + std::string(86, 'x'),
       std::string(kLetter) + "text 1 0.00 0.00 10.00 medium plain " + std::string(85, 'x') +
           "\ntext 1 0.00 12.00 10.00 medium plain x\nend 1\n"},
      {"italic on and off",
       sAt + "a\x1b"
             "4b\x1b"
             "5c",
       std::string(kLetter) + "text 1 0.00 0.00 10.00 medium plain a\n"
                              "text 1 7.20 0.00 10.00 medium-italic plain b\n"
                              "text 1 14.40 0.00 10.00 medium plain c\nend 1\n"},
      {"the PC 437 table", sAt + "\x1bt\x01\x81\x84",
       std::string(kLetter) + "text 1 0.00 0.00 10.00 medium plain üä\nend 1\n"},
      {"margins in columns: text wraps at the right one to the left one",
       sAt + "\x1bl\x05\x1bQ\x0a"
             "abcdef",
       std::string(kLetter) + "text 1 36.00 0.00 10.00 medium plain abcde\n"
                              "text 1 36.00 12.00 10.00 medium plain f\nend 1\n"},
      {"tabs, absolute and relative moves, a feed of n/180 inch, double width",
       sAt + "a\tb\x1b$\x3c\x00"
             "c\x1b\\\x78\x00"
             "d\x1bJ\x5a"
             "e\r\n\x1b!\x20"
             "f\x1b!\x00\x0e"
             "g\r\nh"s,
       std::string(kLetter) + "text 1 0.00 0.00 10.00 medium plain a\n"
                              "text 1 57.60 0.00 10.00 medium plain b\n"
                              "text 1 72.00 0.00 10.00 medium plain c\n"
                              "text 1 151.20 0.00 10.00 medium plain d\n"
                              "text 1 158.40 36.00 10.00 medium plain e\n"
                              "text 1 0.00 48.00 5.00 medium plain fg\n"
                              "text 1 0.00 60.00 10.00 medium plain h\nend 1\n"},
  };
  // From the sheet's corner, to show the commands' own units.
  const render::Setup kCorner{Paper::Letter, "10U", 0, 0};
  for (const Case &c : aCases) {
    check(c, Language::Escp, kCorner);
    check(c, Language::Auto, kCorner); // a document that begins with ESC @
  }
}

// No printer prints at the sheet's edge: an ESC/P page begins at its
// printable area's corner, an eighth of an inch in unless set.
TEST(Escp, APageBeginsAtThePrintableAreasCorner) {
  const std::string sAt = "\x1b@";
  check({"an eighth of an inch from the left and the top; as wide as the paper less that on "
         "either side",
         sAt + std::string(83, 'x'),
         std::string(kLetter) + "text 1 9.00 9.00 10.00 medium plain " + std::string(82, 'x') +
             "\ntext 1 9.00 21.00 10.00 medium plain x\nend 1\n"},
        Language::Escp);
  check({"margins given", sAt + "a",
         std::string(kLetter) + "text 1 18.00 36.00 10.00 medium plain a\nend 1\n"},
        Language::Escp, {Paper::Letter, "10U", 18, 36});
}

} // namespace
