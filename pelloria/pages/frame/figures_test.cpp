/*
 * Checks the figures and texts the tools show while they run against values worked out by hand.
 * Positions are in sectors of 512 bytes, so 2048 of them make 1 MB. The progress, erase and block
 * map objects keep state between calls: each expectation rests on the calls before it in the same
 * test, and reordering them changes the results.
 */
#include <gtest/gtest.h>

#include "pelloria/pages/backup/image_progress.h"
#include "pelloria/pages/eraser/erase_figures.h"
#include "pelloria/pages/errorscan/block_map_cells.h"
#include "pelloria/pages/errorscan/scan_figures.h"
#include "pelloria/pages/frame/text_helpers.h"

namespace pelloria {
namespace {

// A single byte already counts as 1 KB, but 1023999 bytes, just under 1000 KB, are cut to 999.
// From 1000 KB on the unit is MB: 1024000 bytes are 0.977 MB, shown as 1.0. Above 100 MB the
// decimal goes.
TEST(TextHelpers, SizeTexts) {
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 KB"},         {1, "1 KB"},         {1023, "1 KB"},          {1024, "1 KB"},
      {1023999, "999 KB"}, {1024000, "1.0 MB"}, {104857600, "100.0 MB"}, {104857601, "100 MB"},
      {-2048, "-2 KB"}};
  for (const Case& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

// Times are cut to whole seconds, and minutes run past 59 instead of turning into hours. With 500
// thousandths done after 60000 ms, as much time again remains. 4096 sectors in 1000 ms are 2 MB in
// a second; a time or progress of zero gives a fixed text instead of a division.
TEST(TextHelpers, TrimRightAndTimes) {
  char out[32];
  EXPECT_STREQ(TrimRightCopy("ABC   ", out, 6), "ABC");
  EXPECT_STREQ(TrimRightCopy("      ", out, 6), "");
  EXPECT_EQ(MinutesSecondsText(61999), "1:01");
  EXPECT_EQ(MinutesSecondsText(3600000), "60:00");
  EXPECT_EQ(RemainingText(5000, 0), "-:--");
  EXPECT_EQ(RemainingText(60000, 500), "1:00");
  EXPECT_EQ(SpeedText(2048, 0), "0.0 MB/sec");
  EXPECT_EQ(SpeedText(4096, 1000), "2.0 MB/sec");
}

// Both limits of CutUtf8 hold at once, and a character is kept whole or dropped whole; npos lifts
// a limit.
TEST(TextHelpers, Utf8IsCountedAndCutByCharacters) {
  const std::string e = "\xC3\xA9";         // U+00E9: 2 bytes
  const std::string euro = "\xE2\x82\xAC";  // U+20AC: 3 bytes
  EXPECT_EQ(Utf8CharacterCount(""), 0u);
  EXPECT_EQ(Utf8CharacterCount(e), 1u);
  EXPECT_EQ(Utf8CharacterCount("a" + e + euro), 3u);
  struct Case {
    std::string text;
    size_t maxChars, maxBytes;
    std::string cut;
  } cases[] = {
      {"abc", 2, 100, "ab"},
      {e + e + e, 2, 100, e + e},
      {"a" + euro, 5, 3, "a"},  // the euro sign would end past byte 3
      {"a" + euro, 5, 4, "a" + euro},
      {e + "x", std::string::npos, std::string::npos, e + "x"},
      {e, 0, 100, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutUtf8(c.text, c.maxChars, c.maxBytes), c.cut) << c.text;
  // 511 two-byte characters are kept whole; the 512th goes.
  std::string text;
  for (int i = 0; i < 600; ++i) text += e;
  std::string cut = CutUtf8(text, 511, std::string::npos);
  EXPECT_EQ(cut.size(), 511u * 2);
  EXPECT_EQ(Utf8CharacterCount(cut), 511u);
}

TEST(ImageProgress, FirstReportRefreshesAtOnceThenOnceASecond) {
  ImageProgress p;
  ImageProgressTexts t;
  p.Start(10000);
  p.Update(0, 4096, 10000, t);
  EXPECT_EQ(t.position, "0 MB");
  EXPECT_EQ(t.sector, "sector 126");
  EXPECT_EQ(t.percentText, "0 %");
  EXPECT_EQ(t.speed, "0.0 MB/sec");
  EXPECT_EQ(t.elapsed, "0:00");
  EXPECT_EQ(t.remaining, "-:--");
  // The first refresh came within the first millisecond: the next report
  // refreshes again whatever time has passed.
  p.Update(2048, 4096, 10500, t);
  EXPECT_EQ(t.percent, 50);
  EXPECT_EQ(t.position, "1 MB");
  // 2048 sectors, 1 MB, in the 500 ms since the report before.
  EXPECT_EQ(t.speed, "2.0 MB/sec");
  p.Update(3072, 4096, 11000, t);  // half a second later: figures only
  EXPECT_EQ(t.speed, "2.0 MB/sec");
  EXPECT_EQ(t.percent, 75);
  p.Update(3072, 4096, 12500, t);
  // Speed covers the time since the last refresh, at 10500: 1024 sectors are 0.5 MB in 2 s, so
  // 0.25, printed as 0.2. Remaining time uses the whole run: 2500 ms for 75 % leave 833 ms, shown
  // as 0:00.
  EXPECT_EQ(t.speed, "0.2 MB/sec");
  EXPECT_EQ(t.elapsed, "0:02");
  EXPECT_EQ(t.remaining, "0:00");
  p.Update(3584, 4096, 22500, t);
  EXPECT_EQ(t.elapsed, "0:12");
  EXPECT_EQ(t.remaining, "0:01");
}

TEST(ImageProgress, PercentOfA64GigabyteCardUses64Bits) {
  ImageProgress p;
  ImageProgressTexts t;
  p.Start(0);
  uint64_t n = 134217728;  // 64 GiB
  // Three quarters are 100663296 sectors; times 100 that no longer fits 32 bits.
  p.Update(n / 4 * 3, n, 5000, t);
  EXPECT_EQ(t.percent, 75);
  EXPECT_EQ(t.position, "49152 MB");
}

TEST(EraseFigures, FiguresOfAFullErase) {
  EraseFigures f;
  EraseTexts t;
  f.Reset(0);
  // The second argument is the highest sector number, one less than the card's sector count.
  f.Update(0, 134217727, 0, 300, t);
  EXPECT_EQ(t.elapsed, "0:00");
  EXPECT_EQ(t.remaining, "-:--");
  f.Update(67108864, 134217727, 2, 800, t);  // under a second later: no refresh
  // Percent and errors follow each report, while the times wait for a refresh.
  EXPECT_EQ(t.percent, 50);
  EXPECT_EQ(t.elapsed, "0:00");
  EXPECT_EQ(t.errors, "2");
  f.Update(67108864, 134217727, 2, 1300, t);
  EXPECT_EQ(t.elapsed, "0:01");
  EXPECT_EQ(t.remaining, "0:01");
  EraseTexts one;
  f.Reset(0);
  // The highest sector is 0 here, so the percentage must not be divided by it.
  f.Update(0, 0, 0, 0, one);  // a card of one sector
  EXPECT_EQ(one.percent, 0);
}

TEST(ScanFigures, PhaseTextsAndSpeed) {
  ScanPhaseTexts t;
  // The true flag gives 100 % although sector 8128 of 8192 is only 99.2 %. One bad chunk of 128
  // sectors among 64 is 1.5625 %.
  UpdateScanPhaseTexts(true, 8192 - 64, 8192, 1, t);
  EXPECT_EQ(t.percent, 100);
  EXPECT_EQ(t.errors, "1.562 %");
  UpdateScanPhaseTexts(false, 8192 - 64, 8192, 0, t);
  EXPECT_EQ(t.percent, 99);
  EXPECT_EQ(t.position, "3 MB");
  UpdateScanPhaseTexts(false, 100000000, 134217728, 0, t);
  EXPECT_EQ(t.percent, 74);
  uint32_t mark = 0;
  bool restart = false;
  // 0.1 s is too short to measure, so the mark stays untouched.
  EXPECT_FALSE(ScanSpeedText(1000, mark, 0.1, &restart));
  EXPECT_EQ(mark, 0u);
  EXPECT_FALSE(ScanSpeedText(1000, mark, 0.5, &restart));  // no mark yet: only set it
  EXPECT_EQ(mark, 1000u);
  // 2048 sectors past the mark, 1 MB, in 0.5 s.
  auto s = ScanSpeedText(3048, mark, 0.5, &restart);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "2.0 MB/s");
  EXPECT_TRUE(restart);
  EXPECT_EQ(PassHeader("Pass", 3, "Read test"), "Pass 3 - Read test");
  EXPECT_EQ(AverageSpeedLine("Average write speed", 20480, 2000),
            "Average write speed: 5.0 MB/sec");
  EXPECT_EQ(ElapsedLine("Elapsed time", 125000), "Elapsed time: 2:05");
  EXPECT_EQ(CountLine("Verify errors", 12), "Verify errors: 12");
}

TEST(BlockMapCells, ErrorsStickAndLaterResultsReplaceVerifyErrors) {
  BlockMapCells m;
  m.Layout(243 * 3 / 2, 68 * 3 / 2);  // the page's map at its dialog size
  EXPECT_EQ(m.cols(), 90);
  EXPECT_EQ(m.rows(), 25);
  m.SetRange(m.cells() * 512);  // 512 sectors a cell: four chunks
  std::vector<int> changed;
  // Each call marks from next() up to and including the given sector, here 0 to 127.
  m.MarkRange(127, kCellVerifyError, &changed);
  EXPECT_EQ(changed, std::vector<int>{0});
  m.MarkRange(255, kCellError);
  m.MarkRange(383, kCellGood);
  EXPECT_EQ(m.state(0), kCellError);
  // Covers sectors 384 to 639, so both cell 0 and cell 1; cell 0 keeps its error.
  m.MarkRange(639, kCellVerifyError);  // reaches cell 1
  m.MarkRange(767, kCellGood);
  EXPECT_EQ(m.state(1), kCellGood);
  EXPECT_EQ(m.next(), 768);
  m.Reset();
  EXPECT_EQ(m.Count(kCellUntested), m.cells());
}

}  // namespace
}  // namespace pelloria
