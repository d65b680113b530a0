// The preview destinations, pdf: and png:, through the emulator's device
// context as the host prints on it: the PDF's words and boxes as poppler
// reads them, its pages' sizes, the PNG pages' ink, all against the draw log;
// the numbered files of a directory; the errors.
#include "host.h"
#include "run.h"
#include "tempdir.h"
#include "tn3270e_server.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

using testing_support::readFile;
using testing_support::runProgram;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The handle number print() opens its device context under; print() closes it again before it
// returns, so one number serves every call.
constexpr HDC kDC = 1;
const std::string kE = "\x1b"
                       "E";

// Prints each document on the destination, named as the host names it;
// "" or the first failure.
std::string print(const std::string &sDest, const std::vector<std::string> &aDocs,
                  const std::string &sDocName = "job") {
  std::string sError;
  if (!win16::host::OpenEmulatorDC(kDC, sDest, false, sError))
    return sError;
  for (const std::string &sDoc : aDocs) {
    win16::host::HostStartDoc(kDC, sDocName.c_str());
    for (size_t i = 0; i < sDoc.size(); i += 30000) {
      std::string sRecord = sDoc.substr(i, 30000);
      uint16_t cb = static_cast<uint16_t>(sRecord.size());
      sRecord.insert(0, {static_cast<char>(cb & 0xFF), static_cast<char>(cb >> 8)});
      Escape(kDC, PASSTHROUGH, static_cast<int16_t>(cb), sRecord.data(), nullptr);
    }
    win16::host::HostEndDoc(kDC);
    if (sError.empty())
      sError = win16::host::DCError(kDC);
  }
  win16::host::CloseEmulatorDC(kDC);
  return sError;
}

struct Word {
  unsigned uPage;
  double dLeft, dRight, dTop; // dTop: the line's top in the log, the box's middle in the PDF
  std::string sText;
  // Reading order: page, then height, then left edge. expectSameWords pairs the two lists by
  // index, so both must be sorted by this same rule.
  bool operator<(const Word &w) const {
    return std::tie(uPage, dTop, dLeft) < std::tie(w.uPage, w.dTop, w.dLeft);
  }
};

// One "text" line of the draw log, with positions and widths in points.
struct LoggedRun {
  unsigned uPage;
  double dX, dTop, dAdvance; // dAdvance: 0 for proportional text
  bool bUnderline;
  std::vector<std::string> aChars; // one a cell
};

// A byte of the form 10xxxxxx continues a UTF-8 character and joins the entry before it, so the
// two bytes C3 BC make one entry, one cell. The text must therefore begin with a character's first
// byte.
std::vector<std::string> charsOf(const std::string &s) {
  std::vector<std::string> a;
  for (unsigned char c : s)
    if ((c & 0xC0) == 0x80)
      a.back() += static_cast<char>(c);
    else
      a.emplace_back(1, static_cast<char>(c));
  return a;
}

// Reads lines such as "text 1 18.00 36.00 16.67 bold plain QUARTERLY": page, left, top, pitch,
// weight, underline, and the text up to the end of the line. The "page" and "end" lines are passed
// over.
std::vector<LoggedRun> runsOf(const std::string &sLog) {
  std::vector<LoggedRun> aRuns;
  std::istringstream in(sLog);
  for (std::string sLine; std::getline(in, sLine);) {
    std::istringstream line(sLine);
    std::string sKind, sPitch, sWeight, sUnderline;
    LoggedRun run{};
    line >> sKind;
    if (sKind != "text")
      continue;
    line >> run.uPage >> run.dX >> run.dTop >> sPitch >> sWeight >> sUnderline;
    // The pitch is in characters per inch and an inch has 72 points, so pitch 10 gives cells of
    // 7.2 points and pitch 12 gives 6. A pitch that begins with "p" marks proportional text, which
    // has no cell width.
    run.dAdvance = sPitch[0] == 'p' ? 0 : 72 / std::stod(sPitch);
    run.bUnderline = sUnderline == "underline";
    std::string sText;
    // getline leaves the blank that separates the text from the field before it; just that one is
    // cut off, since further blanks are cells of the run and move the words behind them.
    std::getline(line, sText);
    run.aChars = charsOf(sText.substr(1));
    aRuns.push_back(run);
  }
  return aRuns;
}

// The log's fixed-pitch runs cut into words at blanks, each where its cells
// are.
std::vector<Word> wordsOfLog(const std::string &sLog) {
  std::vector<Word> aWords;
  for (const LoggedRun &run : runsOf(sLog)) {
    if (run.dAdvance == 0)
      continue;
    for (size_t i = 0; i < run.aChars.size(); i++) {
      if (run.aChars[i] == " ")
        continue;
      // A word starts at the run's first cell or after a blank, so a new run starts a new word
      // even where it touches the one before. In a run at 18 with pitch 10, a word at cell 5 has
      // its left edge at 18 + 5 * 7.2 = 54.
      if (i == 0 || run.aChars[i - 1] == " ")
        aWords.push_back(
            {run.uPage, run.dX + static_cast<double>(i) * run.dAdvance, 0, run.dTop, ""});
      aWords.back().sText += run.aChars[i];
      // The right edge moves on with each character and ends behind the word's last cell.
      aWords.back().dRight = run.dX + static_cast<double>(i + 1) * run.dAdvance;
    }
  }
  // The log is in drawing order, which need not be reading order.
  std::sort(aWords.begin(), aWords.end());
  return aWords;
}

// pdftotext -bbox: the words of each page with their boxes.
std::vector<Word> wordsOfPdf(const std::string &sPdf, unsigned &cPages) {
  std::string sXml = runProgram("/usr/bin/pdftotext", {"-bbox", sPdf, "-"}).sOut;
  std::vector<Word> aWords;
  static const std::regex kWord(
      R"re(<word xMin="(-?[0-9.]+)" yMin="(-?[0-9.]+)" xMax="(-?[0-9.]+)" yMax="(-?[0-9.]+)">([^<]*)</word>)re");
  // The count goes up at each page tag, before that page's words, so it also serves as the words'
  // page number, starting at 1.
  cPages = 0;
  std::istringstream in(sXml);
  for (std::string sLine; std::getline(in, sLine);) {
    // A line is taken to hold either a page tag or one whole word element. Of the XML entities
    // only &amp; is turned back into its character.
    std::smatch m;
    if (sLine.find("<page ") != std::string::npos)
      cPages++;
    else if (std::regex_search(sLine, m, kWord))
      aWords.push_back({cPages, std::stod(m[1]), std::stod(m[3]),
                        (std::stod(m[2]) + std::stod(m[4])) / 2,
                        std::regex_replace(std::string(m[5]), std::regex("&amp;"), "&")});
  }
  return aWords;
}

// Sorted by line: a PDF word's middle lies a little above its line's baseline.
void expectSameWords(std::vector<Word> aLog, std::vector<Word> aPdf) {
  // The lists are passed by value, so the shift stays in here; it is added back before the heights
  // are compared.
  for (Word &w : aPdf)
    w.dTop -= 6; // near enough to the line's top to sort as the log does
  std::sort(aPdf.begin(), aPdf.end());
  // The loop indexes both lists by the log's length, so a different count must stop the comparison
  // first.
  ASSERT_EQ(aLog.size(), aPdf.size());
  for (size_t i = 0; i < aLog.size(); i++) {
    SCOPED_TRACE(aLog[i].sText);
    EXPECT_EQ(aPdf[i].sText, aLog[i].sText);
    EXPECT_EQ(aPdf[i].uPage, aLog[i].uPage);
    EXPECT_NEAR(aPdf[i].dLeft, aLog[i].dLeft, 0.5);
    EXPECT_NEAR(aPdf[i].dRight, aLog[i].dRight, 0.5);
    // The box's middle must lie between 2 and 9 points below the line's top: 5.5 give or take 3.5.
    EXPECT_NEAR(aPdf[i].dTop + 6, aLog[i].dTop + 5.5, 3.5); // within the line
  }
}

std::string repeated(const std::string &s, int n) {
  std::string sAll;
  for (int i = 0; i < n; i++)
    sAll += s;
  return sAll;
}

// Each case writes the PDF and its log in one run, then compares the log's words with what poppler
// finds in the PDF. The form feed case expects 3 pages for three form feeds: the last one ends the
// third page without starting a blank fourth.
TEST(Pdf, TheWordsAndTheirBoxesAreTheOnesTheLogGives) {
  // Some literals are split behind a hex escape because the escape would otherwise swallow
  // following hex digits: "\x08" and "B" written together would be read as \x08B.
  const struct {
    const char *szRule;
    std::string sBytes;
    unsigned cPages;
  } aCases[] = {
      {"plain text", kE + "QUARTERLY SALES\r\n\r\nACCOUNT 10-4410 OFFICE FURNITURE" + kE, 1},
      {"132 columns in 16.67 pitch",
       kE + "\x1b(s16.67H" + repeated("ABCDEFGHIJK ", 11) + "\r\n" + repeated("1234567890 ", 12),
       1},
      {"8 lines per inch", kE + "\x1b&l8D" + repeated("LINE OF TEXT\r\n", 90) + kE, 2},
      {"bold and underline",
       kE + "PLAIN \x1b(s3BBOLD\x1b(s0B \x1b&d0DUNDER\x1b&d@ TAIL\r\n\x1b(s3B\x1b&d0DBOTH" + kE, 1},
      {"form feeds and the page count", kE + "ONE\x0cTWO\r\n\x0cTHREE\x0c", 3},
      {"overstrike",
       kE +
           "A\x08"
           "B AND MORE" +
           kE,
       1},
      {"accented letters of the symbol sets",
       kE +
           "\x1b(8U"
           "caf\xc5 \x1b(10U"
           "M\x81nchen \x1b(12U"
           "K\x9b"
           "benhavn \x1b(19U"
           "\x80"
           "5 "
           "\x1b(0N"
           "Cr\xe8me" +
           kE,
       1},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szRule);
    TempDir dir;
    // The / of TempDir binds tighter than +, so this reads "pdf:DIR/out.pdf?log=DIR/log.txt".
    ASSERT_EQ(print("pdf:" + dir / "out.pdf?log=" + dir / "log.txt", {c.sBytes}), "");
    unsigned cPages = 0;
    std::vector<Word> aPdf = wordsOfPdf(dir / "out.pdf", cPages);
    EXPECT_EQ(cPages, c.cPages);
    std::vector<Word> aLog = wordsOfLog(readFile(dir / "log.txt"));
    // The backspace puts B on the cell of A, and the log gives them as two words, with AND and
    // MORE making four. The counts of log and PDF differ here, so expectSameWords cannot be used.
    if (std::string(c.szRule) == "overstrike") {
      // Both characters are drawn in the one cell: poppler sees them as one word.
      ASSERT_EQ(aLog.size(), 4u);
      EXPECT_EQ(aLog[0].sText + aLog[1].sText, "AB");
      EXPECT_EQ(aLog[0].dLeft, aLog[1].dLeft);
      continue;
    }
    expectSameWords(aLog, aPdf);
  }
}

// pdfinfo's "Page    N size: W x H pts" of each page.
std::vector<std::string> pageSizes(const std::string &sPdf) {
  // Without a page range pdfinfo gives only the first page's size; -f and -l make it print a line
  // for each page.
  std::string sInfo = runProgram("/usr/bin/pdfinfo", {"-f", "1", "-l", "99", sPdf}).sOut;
  std::vector<std::string> a;
  static const std::regex kSize(R"(Page +\d+ size: +([0-9.]+ x [0-9.]+) pts)");
  for (std::sregex_iterator it(sInfo.begin(), sInfo.end(), kSize), end; it != end; ++it)
    a.push_back((*it)[1]);
  return a;
}

// The reset between the pages also ends the landscape setting: the letter page that follows is
// upright again, and only the A3 page, which asks for landscape itself, is turned.
TEST(Pdf, PagesHaveTheSizeAndOrientationAskedFor) {
  TempDir dir;
  ASSERT_EQ(print("pdf:" + dir / "a4.pdf?paper=a4",
                  {"A4 BY DEFAULT" + kE + "\x1b&l1OLANDSCAPE" + kE + "\x1b&l2ALETTER" + kE +
                   "\x1b&l3ALEGAL" + kE + "\x1b&l27a1OA3 LANDSCAPE" + kE}),
            "");
  // Sizes are in points: letter is 8.5 by 11 inches, thus 612 by 792, and legal is 14 inches long,
  // thus 1008. Landscape swaps width and height.
  EXPECT_EQ(pageSizes(dir / "a4.pdf"),
            (std::vector<std::string>{"595.28 x 841.89", "841.89 x 595.28", "612 x 792",
                                      "612 x 1008", "1190.55 x 841.89"}));
  ASSERT_EQ(print("pdf:" + dir / "letter.pdf", {"LETTER BY DEFAULT"}), "");
  EXPECT_EQ(pageSizes(dir / "letter.pdf"), (std::vector<std::string>{"612 x 792"}));
}

// The empty document in the middle adds no page, and neither does the form feed that ends the
// first, so the pages are FIRST, SECOND and THIRD.
TEST(Pdf, AFileHoldsEveryDocumentOfTheRunOneAfterTheOther) {
  TempDir dir;
  ASSERT_EQ(print("pdf:" + dir / "all.pdf", {"FIRST\x0c", "", "SECOND\x0cTHIRD"}), "");
  unsigned cPages = 0;
  std::vector<Word> aWords = wordsOfPdf(dir / "all.pdf", cPages);
  EXPECT_EQ(cPages, 3u);
  ASSERT_EQ(aWords.size(), 3u);
  EXPECT_EQ(aWords[2].sText, "THIRD");
}

// The 3 in "*b3W" announces three bytes of raster data, so "xyz" must be consumed and not printed
// as text.
TEST(Pdf, APageWithGraphicsThatAreNotDrawnSaysSoInItsCorner) {
  TempDir dir;
  ASSERT_EQ(print("pdf:" + dir / "out.pdf", {kE + "TEXT\x1b*r1A\x1b*b3Wxyz\x1b*rB\x0cPLAIN" + kE}),
            "");
  std::string sText = runProgram("/usr/bin/pdftotext", {dir / "out.pdf", "-"}).sOut;
  EXPECT_NE(sText.find("TEXT"), std::string::npos) << sText;
  EXPECT_NE(sText.find("[raster graphics not shown]"), std::string::npos) << sText;
  EXPECT_EQ(sText.find("xyz"), std::string::npos) << sText;
  // The search begins at PLAIN, which stands on the second page: the note belongs only on the page
  // that had graphics.
  EXPECT_EQ(sText.find("not shown", sText.find("PLAIN")), std::string::npos) << sText;
}

// The cursor moves past proportional text as far as its glyphs are drawn.
TEST(Pdf, ProportionalTextIsDrawnInItsSizeAndMovesTheCursorByItsGlyphs) {
  TempDir dir;
  ASSERT_EQ(print("pdf:" + dir / "out.pdf?log=" + dir / "log.txt",
                  {kE + "\x1b(s1p14VDelivery note\x1b(s0p10h12V FIXED TEXT" + kE}),
            "");
  std::vector<LoggedRun> aRuns = runsOf(readFile(dir / "log.txt"));
  // One proportional run and one fixed run; the second starts with the blank in front of FIXED.
  ASSERT_EQ(aRuns.size(), 2u);
  EXPECT_EQ(aRuns[0].dAdvance, 0);
  EXPECT_EQ(aRuns[0].dX, 18);
  // The bound is 18 + 65 = 83 points, which shows that the cursor did move by the 13 characters of
  // "Delivery note".
  EXPECT_GT(aRuns[1].dX, 18 + 13 * 5.0); // wider than 13 letters of half its size
  unsigned cPages = 0;
  std::vector<Word> aPdf = wordsOfPdf(dir / "out.pdf", cPages);
  ASSERT_EQ(aPdf.size(), 4u);
  EXPECT_EQ(aPdf[0].sText, "Delivery");
  EXPECT_NEAR(aPdf[0].dLeft, 18, 0.5);
  EXPECT_NEAR(aPdf[0].dTop, aPdf[2].dTop, 4); // on the line of the fixed text
  EXPECT_EQ(aPdf[1].sText, "note");
  // The fixed run's position is that of its leading blank, so the proportional word must end there
  // or before.
  EXPECT_LT(aPdf[1].dRight, aRuns[1].dX + 0.5); // the fixed text begins behind it
  // wordsOfLog leaves out proportional runs, so the PDF's first two words are dropped to match it.
  expectSameWords(wordsOfLog(readFile(dir / "log.txt")),
                  std::vector<Word>(aPdf.begin() + 2, aPdf.end()));
}

// The default face has Courier's metrics; the printer's symbol set and an
// ESC/P printer's margins are options.
TEST(Pdf, TheFaceTheSymbolSetAndTheMarginsAreThePrintersUnlessGiven) {
  TempDir dir;
  ASSERT_EQ(print("pdf:" + dir / "out.pdf?log=" + dir / "log.txt", {kE + "\x81"}), "");
  EXPECT_NE(runProgram("/usr/bin/pdffonts", {dir / "out.pdf"}).sOut.find("NimbusMonoPS-Regular"),
            std::string::npos);
  EXPECT_NE(readFile(dir / "log.txt").find(" plain ü\n"), std::string::npos);
  ASSERT_EQ(print("pdf:" + dir / "out.pdf?symset=8u&escp-margins=0.25,0.5&log=" + dir / "log.txt",
                  {kE + "\xc5", "\x1b@A"}),
            "");
  std::string sLog = readFile(dir / "log.txt");
  EXPECT_NE(sLog.find(" plain é\n"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("text 1 18.00 36.00 10.00 medium plain A\n"), std::string::npos) << sLog;
}

TEST(Pdf, AnEscpDocumentIsToldByItsFirstBytes) {
  TempDir dir;
  std::string sEscp = "\x1b@\x1b"
                      "C\x42"
                      "PICA \x1bMELITE";
  ASSERT_EQ(print("pdf:" + dir / "out.pdf?log=" + dir / "log.txt", {sEscp}), "");
  EXPECT_EQ(readFile(dir / "log.txt"), "page 1 612.00 792.00\n"
                                       "text 1 9.00 9.00 10.00 medium plain PICA \n"
                                       "text 1 45.00 9.00 12.00 medium plain ELITE\nend 1\n");
  ASSERT_EQ(print("pdf:" + dir / "out.pdf?lang=pcl&log=" + dir / "log.txt", {sEscp}), "");
  EXPECT_NE(readFile(dir / "log.txt").find("text 1 18.00 36.00"), std::string::npos);
}

// One channel below half is enough, so coloured or partly covered pixels can count as ink; the
// fourth byte is ignored.
bool dark(const uint8_t *lpPixel) { // BGRx
  return lpPixel[0] < 128 || lpPixel[1] < 128 || lpPixel[2] < 128;
}

// At 72 dpi a pixel is a point, so the log's positions serve as pixel positions without scaling.
// The test looks both ways: each printed cell must hold ink, and no ink may lie outside the runs.
TEST(Png, APageHasItsSizeAndInkExactlyWhereTheLogSaysTextAndUnderlinesAre) {
  TempDir dir;
  std::string sJob = kE + "HEADING\r\n\r\n\x1b&d0DUNDERLINED TEXT\x1b&d@\r\n" +
                     "\x1b(s3BBOLD\x1b(s0B\x1b&a40Cfar right\x1b(s16.67H small" + kE;
  ASSERT_EQ(print("png:" + dir.path() + "/?dpi=72&log=" + dir / "log.txt", {sJob}), "");
  std::vector<LoggedRun> aRuns = runsOf(readFile(dir / "log.txt"));
  ASSERT_EQ(aRuns.size(), 5u);
  cairo_surface_t *lpPng = cairo_image_surface_create_from_png((dir / "000001-001.png").c_str());
  // cairo reports a file it cannot read through the surface's status, not through a null pointer,
  // so this comes before the pixels are touched.
  ASSERT_EQ(cairo_surface_status(lpPng), CAIRO_STATUS_SUCCESS);
  int cx = cairo_image_surface_get_width(lpPng), cy = cairo_image_surface_get_height(lpPng);
  EXPECT_EQ(cx, 612);
  EXPECT_EQ(cy, 792);
  const uint8_t *lpData = cairo_image_surface_get_data(lpPng);
  // Rows are addressed by the stride, since cairo may make a row longer than its pixels need.
  int cbStride = cairo_image_surface_get_stride(lpPng);
  // Counts the dark pixels of a rectangle, its edges cut to whole pixels and held within the
  // image. The right and bottom edges are left out: 7.2 to 14.4 covers columns 7 to 13, so
  // neighbouring cells share no column.
  auto darkIn = [&](double dLeft, double dTop, double dRight, double dBottom) {
    int c = 0;
    for (int y = std::max(0, static_cast<int>(dTop)); y < std::min(cy, static_cast<int>(dBottom));
         y++)
      for (int x = std::max(0, static_cast<int>(dLeft)); x < std::min(cx, static_cast<int>(dRight));
           x++)
        c += dark(lpData + y * cbStride + x * 4);
    return c;
  };
  // Points below a run's top: a line is 12 high, six to the inch, and its baseline lies 9 down.
  constexpr double kLine = 12, kBaseline = 9;
  // One flag for each pixel, row after row without padding, so the index is y * cx + x and not the
  // stride's.
  std::vector<bool> abInked(static_cast<size_t>(cx * cy)); // within a run's cells
  for (const LoggedRun &run : aRuns) {
    SCOPED_TRACE(run.aChars.size());
    for (size_t i = 0; i < run.aChars.size(); i++) {
      double dCell = run.dX + static_cast<double>(i) * run.dAdvance;
      if (run.aChars[i] != " ") {
        EXPECT_GT(darkIn(dCell, run.dTop, dCell + run.dAdvance, run.dTop + kLine), 0) << i;
      }
      // The two rows below the baseline are searched: for a run at 36 they are 46 and 47.
      if (run.bUnderline) { // the line under each cell, blanks too
        EXPECT_GT(
            darkIn(dCell, run.dTop + kBaseline + 1, dCell + run.dAdvance, run.dTop + kBaseline + 3),
            0)
            << i;
      }
    }
    double dRight = run.dX + static_cast<double>(run.aChars.size()) * run.dAdvance;
    // The area reaches one pixel beyond the run on each side, which leaves room for the soft edges
    // of glyphs.
    for (int y = static_cast<int>(run.dTop) - 1; y <= static_cast<int>(run.dTop + kLine); y++)
      for (int x = static_cast<int>(run.dX) - 1; x <= static_cast<int>(dRight); x++)
        abInked[static_cast<size_t>(y * cx + x)] = true;
  }
  int cOutside = 0; // dark pixels where no run is
  for (int y = 0; y < cy; y++)
    for (int x = 0; x < cx; x++)
      cOutside += dark(lpData + y * cbStride + x * 4) && !abInked[static_cast<size_t>(y * cx + x)];
  EXPECT_EQ(cOutside, 0);
  cairo_surface_destroy(lpPng);
}

// A shade is dots and a hatch lines, as the printer makes them: dark and
// white pixels side by side, not one grey.
TEST(Png, ShadesAndHatchesArePatternsOfInk) {
  TempDir dir;
  ASSERT_EQ(print("png:" + dir.path() + "/?dpi=300",
                  {kE + "\x1b*c300a300b45g2P\x1b*p400X\x1b*c3g3P" + kE}),
            "");
  cairo_surface_t *lpPng = cairo_image_surface_create_from_png((dir / "000001-001.png").c_str());
  ASSERT_EQ(cairo_surface_status(lpPng), CAIRO_STATUS_SUCCESS);
  const uint8_t *lpData = cairo_image_surface_get_data(lpPng);
  int cbStride = cairo_image_surface_get_stride(lpPng);
  // The cursor is at (75, 187.5) dots; each area 300 dots square.
  for (int xLeft : {75 + 20, 75 + 400 + 20}) {
    SCOPED_TRACE(xLeft);
    int cDark = 0, cWhite = 0;
    for (int y = 200; y < 460; y++)
      for (int x = xLeft; x < xLeft + 260; x++) {
        const uint8_t *lpPixel = lpData + y * cbStride + x * 4;
        cDark += lpPixel[1] < 64;
        cWhite += lpPixel[1] > 192;
      }
    EXPECT_GT(cDark, 260 * 260 / 20);
    EXPECT_GT(cWhite, 260 * 260 / 4);
  }
  cairo_surface_destroy(lpPng);
}

// A4 is 595.28 by 841.89 points; times 100 / 72 that is 826.8 by 1169.3 pixels, rounded to the
// nearest whole number.
TEST(Png, TheResolutionSetsThePixels) {
  TempDir dir;
  ASSERT_EQ(print("png:" + dir.path() + "/?dpi=100&paper=a4", {"A\x0c"
                                                               "B"}),
            "");
  for (const char *szPage : {"000001-001.png", "000001-002.png"}) {
    cairo_surface_t *lpPng = cairo_image_surface_create_from_png((dir / szPage).c_str());
    EXPECT_EQ(cairo_image_surface_get_width(lpPng), 827) << szPage;
    EXPECT_EQ(cairo_image_surface_get_height(lpPng), 1169) << szPage;
    cairo_surface_destroy(lpPng);
  }
}

// The order of a directory_iterator is unspecified, so the names are sorted for comparison.
std::vector<std::string> namesIn(const std::string &sDir) {
  std::vector<std::string> a;
  for (const auto &entry : std::filesystem::directory_iterator(sDir))
    a.push_back(entry.path().filename());
  std::sort(a.begin(), a.end());
  return a;
}

// The highest number present is 9, on a PNG, and it counts for PDFs too, so ONE becomes 000010.
// The empty document and the one with only a reset draw nothing and use up no number, so TWO is
// 000011. THREE and FOUR are pages of one document and share 000012.
TEST(Numbered, ADocumentTakesTheNumberAfterTheHighestAndOverwritesNothing) {
  TempDir dir;
  writeFile(dir / "000007.pdf", "not ours");
  writeFile(dir / "000009-001.png", "not ours either");
  writeFile(dir / "report.pdf", "");
  ASSERT_EQ(print("pdf:" + dir.path() + "/", {"ONE", "",
                                              "\x1b"
                                              "E",
                                              "TWO"}),
            "");
  ASSERT_EQ(print("png:" + dir.path() + "/?dpi=20", {"THREE\x0c"
                                                     "FOUR",
                                                     "\x1b"
                                                     "E"}),
            "");
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"000007.pdf", "000009-001.png", "000010.pdf", "000011.pdf",
                                      "000012-001.png", "000012-002.png", "report.pdf"}));
  EXPECT_EQ(readFile(dir / "000007.pdf"), "not ours");
  unsigned cPages = 0;
  EXPECT_EQ(wordsOfPdf(dir / "000011.pdf", cPages).at(0).sText, "TWO");
}

// Two threads start three programs each and every program prints two jobs, which makes 12
// documents. The programs are separate processes, so they can only settle the numbers through the
// directory they share.
TEST(Numbered, ProcessesThatShareADirectoryNeverTakeTheSameNumber) {
  TempDir dir;
  const std::string sJobs = std::string(SCSXT_SOURCE_DIR) + "/examples/jobs/";
  auto run = [&] {
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(
          runProgram("scsprint", {"--no-tty", "--printer", "pdf:" + dir.path() + "/", "--windir",
                                  std::string(SCSXT_SOURCE_DIR) + "/examples/pcl", "--drive",
                                  "E=" + std::string(SCSXT_SOURCE_DIR) + "/examples",
                                  sJobs + "trn.scs", sJobs + "report132.scs"})
              .iExit,
          0);
  };
  std::thread first(run), second(run);
  first.join();
  second.join();
  std::vector<std::string> aNames = namesIn(dir.path());
  // Twelve names from 000001 to 000012 leave no room for a gap, and a leftover file would raise
  // the count.
  ASSERT_EQ(aNames.size(), 12u); // no temporary file left
  EXPECT_EQ(aNames.front(), "000001.pdf");
  EXPECT_EQ(aNames.back(), "000012.pdf");
}

TEST(Named, APatternNamesEachDocumentAndATakenNameGetsASuffix) {
  const struct {
    const char *szPattern;
    const char *szDocName;
    std::vector<std::string> aNames;
  } aCases[] = {
      {"%l-%j.pdf", "/in/report.scs", {"report.scs-1.pdf", "report.scs-2.pdf"}},
      {"%l-%j.pdf", "PRT1 job 7", {"PRT1-7.pdf", "PRT1-7-1.pdf"}},
      {"100%%-%l", "a/b job 2", {"100%-a_b", "100%-a_b-1"}},
      {"%l.pdf", "", {"document.pdf", "document-1.pdf"}},
      {"%l.pdf", "taken", {"taken-1.pdf", "taken-2.pdf"}},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szPattern);
    TempDir dir;
    writeFile(dir / "taken.pdf", "not ours");
    ASSERT_EQ(print("pdf:" + dir.path() + "/" + c.szPattern, {"ONE", "", "TWO"}, c.szDocName), "");
    std::vector<std::string> aNames = c.aNames;
    aNames.push_back("taken.pdf");
    std::sort(aNames.begin(), aNames.end());
    EXPECT_EQ(namesIn(dir.path()), aNames);
    EXPECT_EQ(readFile(dir / "taken.pdf"), "not ours");
  }
  TempDir dir;
  ASSERT_EQ(print("pdf:" + dir.path() + "/%t.pdf", {"ONE"}), "");
  ASSERT_EQ(namesIn(dir.path()).size(), 1u);
  EXPECT_TRUE(std::regex_match(namesIn(dir.path())[0], std::regex("[0-9]{8}-[0-9]{6}\\.pdf")))
      << namesIn(dir.path())[0];
}

TEST(Named, SixProcessesThatShareADirectoryNeverTakeTheSameName) {
  TempDir dir;
  const std::string sJobs = std::string(SCSXT_SOURCE_DIR) + "/examples/jobs/";
  auto run = [&] {
    EXPECT_EQ(runProgram("scsprint", {"--no-tty", "--printer", "pdf:" + dir.path() + "/%l.pdf",
                                      "--windir", std::string(SCSXT_SOURCE_DIR) + "/examples/pcl",
                                      "--drive", "E=" + std::string(SCSXT_SOURCE_DIR) + "/examples",
                                      sJobs + "trn.scs", sJobs + "report132.scs"})
                  .iExit,
              0);
  };
  std::vector<std::thread> aRuns;
  for (int i = 0; i < 6; i++)
    aRuns.emplace_back(run);
  for (std::thread &t : aRuns)
    t.join();
  std::vector<std::string> aExpected;
  for (const char *szJob : {"report132.scs", "trn.scs"})
    for (const char *szSuffix : {"", "-1", "-2", "-3", "-4", "-5"})
      aExpected.push_back(std::string(szJob) + szSuffix + ".pdf");
  std::sort(aExpected.begin(), aExpected.end());
  EXPECT_EQ(namesIn(dir.path()), aExpected); // and no temporary file left
  unsigned cPages = 0;
  for (const std::string &sName : aExpected)
    EXPECT_EQ(wordsOfPdf(dir / sName, cPages).at(0).sText,
              sName.starts_with("trn") ? "Delivery" : "QUARTERLY")
        << sName;
}

// A port of WIN.INI names its directory as the extension's paths do.
TEST(Numbered, APortOfWinIniNamesItsDirectoryWithADrive) {
  TempDir dir;
  // The directory is created as OUT while the port writes "out", so the path must be found without
  // regard to case.
  std::filesystem::create_directory(dir / "OUT");
  writeFile(dir / "WIN.INI", "[ports]\nLPT1:=png:E:\\out\\?dpi=20&log=E:\\out\\log.txt\n");
  win16::host::SetWindowsDir(dir.path());
  std::string sError;
  ASSERT_TRUE(win16::host::MapDrive("E=" + dir.path(), sError)) << sError;
  HDC hDC = CreateDC("RAW", "Raw Printer Driver 3.00", "LPT1:", nullptr);
  ASSERT_NE(hDC, 0);
  DOCINFO info{sizeof(DOCINFO), "job", nullptr};
  EXPECT_GT(StartDoc(hDC, &info), 0);
  // The first two bytes are the count 4, low byte first; Escape gets the same 4, without the
  // prefix.
  const char aRecord[] = "\x04\x00PAGE";
  EXPECT_GT(Escape(hDC, PASSTHROUGH, 4, aRecord, nullptr), 0);
  EXPECT_GT(EndDoc(hDC), 0);
  DeleteDC(hDC);
  EXPECT_EQ(namesIn(dir / "OUT"), (std::vector<std::string>{"000001-001.png", "log.txt"}));
}

// A host session keeps each host job as a PDF of its own.
TEST(Numbered, EachJobOfAHostSessionIsAPdfOfItsOwn) {
  namespace ts = testing_support;
  TempDir dir;
  writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
  writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=1B45\r\n");
  std::filesystem::create_directory(dir / "jobs");
  // The steps are joined with &&, so the first that fails skips the rest. Each send waits for its
  // response before the next, and the end-of-job after each text separates the two jobs.
  ts::Tn3270eServer server({[](ts::Conversation &c) {
    c.negotiate({}) && c.bind() && c.awaitResponse(0) &&
        c.scs(ts::ebcdic("ONE") + "\x15", ts::kAlwaysResponse, 1) && c.awaitResponse(1) &&
        c.printEoj(ts::kAlwaysResponse, 2) && c.awaitResponse(2) &&
        c.scs(ts::ebcdic("TWO") + "\x15", ts::kAlwaysResponse, 3) && c.awaitResponse(3) &&
        c.printEoj(ts::kAlwaysResponse, 4) && c.awaitResponse(4);
    // Reached after a failed step too, so the client is not left on an open connection.
    c.close();
  }});
  runProgram("scsprint", {"--no-tty", "--windir", dir.path(), "--printer", "pdf:" + dir / "jobs/",
                          "--connect-timeout", "5", "--host",
                          "PRT1@127.0.0.1:" + std::to_string(server.port())});
  EXPECT_EQ(namesIn(dir / "jobs"), (std::vector<std::string>{"000001.pdf", "000002.pdf"}));
  unsigned cPages = 0;
  EXPECT_EQ(wordsOfPdf(dir / "jobs/000001.pdf", cPages).at(0).sText, "ONE");
  EXPECT_EQ(wordsOfPdf(dir / "jobs/000002.pdf", cPages).at(0).sText, "TWO");
}

TEST(PreviewErrors, EachIsOneMessageNamingTheDestinationAndTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "log-dir");
  const struct {
    std::string sDest;
    const char *szError;
  } aCases[] = {
      {"pdf:" + dir / "missing/out.pdf", "cannot create a file there: No such file or directory"},
      {"pdf:" + dir / "missing/", "no such directory"},
      {"png:" + dir / "missing/", "no such directory"},
      {"pdf:" + dir.path(), "is a directory"},
      {"png:" + dir / "page.png", "a directory is written DIR/"},
      {"pdf:", "the file is missing"},
      {"pdf:" + dir / "x.pdf?font=No Such Family", "no font of the family \"No Such Family\""},
      {"pdf:" + dir / "x.pdf?log=" + dir / "log-dir", "cannot write the log"},
      {"pdf:" + dir / "x.pdf?paper=a5", "\"paper=a5\" is not an option of a preview"},
      {"pdf:" + dir / "%j-%x.pdf", "the name pattern %j-%x.pdf has an unknown escape %x"},
      {"pdf:" + dir / "%j-%", "has an unknown escape %"},
      {"pdf:" + dir / "missing/%j.pdf", "no such directory"},
      {"pdf:" + dir / "x.pdf?symset=7J", "\"symset=7J\" is not an option of a preview"},
      {"pdf:" + dir / "x.pdf?escp-margins=1.5,0", "\"escp-margins=1.5,0\" is not an option"},
      {"pdf:" + dir / "x.pdf?escp-margins=0.1", "\"escp-margins=0.1\" is not an option"},
      {"png:" + dir.path() + "/?dpi=0", "\"dpi=0\" is not an option of a preview"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sDest);
    std::string sError = print(c.sDest, {"TEXT"});
    EXPECT_EQ(sError.rfind(c.sDest.substr(0, c.sDest.find('?')), 0), 0u) << sError;
    EXPECT_NE(sError.find(c.szError), std::string::npos) << sError;
    EXPECT_EQ(sError.find('\n'), std::string::npos) << sError;
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"log-dir"});
}

// /dev/full can be opened but fails each write for lack of space, so the error comes from writing
// the PDF and not from creating it.
TEST(PreviewErrors, AFileThatCannotBeWrittenFailsTheDocument) {
  std::string sError = print("pdf:/dev/full", {kE + repeated("FULL\x0c", 50)});
  EXPECT_NE(sError.find("pdf:/dev/full: writing the PDF failed: No space left on device"),
            std::string::npos)
      << sError;
}

TEST(Scsprint, TheExampleReportPrintsAsThePclPrinterWould) {
  TempDir dir;
  const std::string sSource = SCSXT_SOURCE_DIR;
  auto run = [&](const std::string &sPrinter) {
    // LD_DEBUG=files makes the dynamic loader report on standard error the libraries it loads,
    // which is how the test sees whether cairo came in.
    return runProgram("/usr/bin/env",
                      {"LD_DEBUG=files", std::string(SCSXT_BIN_DIR) + "/scsprint", "--no-tty",
                       "--printer", sPrinter, "--windir", sSource + "/examples/pcl", "--drive",
                       "E=" + sSource + "/examples", sSource + "/examples/jobs/report132.scs"});
  };
  testing_support::RunResult result = run("pdf:" + dir / "report.pdf?log=" + dir / "log.txt");
  ASSERT_EQ(result.iExit, 0) << result.sErr;
  // This also proves that the report works; without it, finding no libcairo in the second run
  // would mean nothing.
  EXPECT_NE(result.sErr.find("libcairo"), std::string::npos);
  unsigned cPages = 0;
  std::vector<Word> aPdf = wordsOfPdf(dir / "report.pdf", cPages);
  EXPECT_EQ(cPages, 2u);
  std::string sLog = readFile(dir / "log.txt");
  // The log's first line is 20 characters long, so a search from 30 finds the end of the second
  // line, and the first two lines are compared.
  EXPECT_EQ(sLog.substr(0, sLog.find('\n', 30) + 1),
            "page 1 612.00 792.00\ntext 1 18.00 36.00 16.67 bold plain QUARTERLY SALES BY "
            "ACCOUNT" +
                std::string(99, ' ') + "PAGE 1\n");
  expectSameWords(wordsOfLog(sLog), aPdf);
  // A run that prints elsewhere loads neither cairo nor the preview library.
  result = run(dir / "report.prn");
  ASSERT_EQ(result.iExit, 0) << result.sErr;
  EXPECT_EQ(result.sErr.find("libcairo"), std::string::npos);
  EXPECT_EQ(result.sErr.find("libwin16-pdf"), std::string::npos);
}

TEST(Scsprint, TheExampleInvoicePrintsAsTheEscpPrinterWould) {
  TempDir dir;
  const std::string sSource = SCSXT_SOURCE_DIR;
  testing_support::RunResult result = runProgram(
      "scsprint", {"--no-tty", "--codepage", "273", "--printer",
                   "pdf:" + dir / "invoice.pdf?paper=a4&log=" + dir / "log.txt", "--windir",
                   sSource + "/examples/escp", "--drive", "E=" + sSource + "/examples",
                   sSource + "/examples/jobs/german273.scs"});
  ASSERT_EQ(result.iExit, 0) << result.sErr;
  std::string sLog = readFile(dir / "log.txt");
  EXPECT_EQ(sLog.substr(0, sLog.find("4711\n") + 5),
            "page 1 595.28 792.00\ntext 1 9.00 9.00 10.00 bold plain Rechnung Nr. 4711\n");
  EXPECT_NE(sLog.find("text 1 9.00 57.00 10.00 medium underline Pos.  Menge  Artikel\n"),
            std::string::npos);
  unsigned cPages = 0;
  std::vector<Word> aPdf = wordsOfPdf(dir / "invoice.pdf", cPages);
  EXPECT_EQ(cPages, 1u);
  expectSameWords(wordsOfLog(sLog), aPdf);
}

} // namespace
