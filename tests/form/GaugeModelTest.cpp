/*
 * Checks the arithmetic of a progress gauge that adds a fraction of the running step to the steps
 * done, and derives from the sum a position, a percentage, a filled width and whether a screen
 * reader is to be told. The tests set the range first, then the progress, then the part, because
 * setting the progress drops the part.
 */
#include <gtest/gtest.h>

#include <string>

#include "form/GaugeModel.h"

namespace {

TGaugeModel FiveSteps() {
  TGaugeModel gauge;
  gauge.SetRange(0, 5);
  return gauge;
}

}  // namespace

TEST(GaugeModelTest, ShowsThePartOfItsNextStep_NeverBeyondItsEnd) {
  struct TCase {
    int Progress;
    double Part;
    int Percent;
    int Filled;  // of the 309 columns inside the window's gauge frame, 61.8 a step
  };
  // Both results are cut, not rounded: 2.5 of 5 steps is 50%, and 309 * 2.5 / 5 = 154.5 fills 154
  // columns.
  const TCase cases[] = {
      {2, 0.0, 40, 123},                       // 123.6 columns
      {2, 0.5, 50, 154},                       // 154.5
      {4, 1.0, 100, 309}, {5, 0.7, 100, 309},  // never beyond the end
      {0, 0.25, 5, 15},                        // 15.45
  };
  TGaugeModel gauge = FiveSteps();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Progress) + " and " + std::to_string(c.Part));
    gauge.SetProgress(c.Progress);
    gauge.SetStepPart(c.Part);
    EXPECT_EQ(gauge.Progress(), c.Progress);
    EXPECT_EQ(gauge.PercentDone(), c.Percent);
    EXPECT_EQ(gauge.FilledWidth(309), c.Filled);
  }
}

TEST(GaugeModelTest, NewStepStartsWithoutAPart) {
  TGaugeModel gauge = FiveSteps();
  gauge.SetProgress(1);
  gauge.SetStepPart(0.5);
  gauge.SetProgress(2);
  EXPECT_EQ(gauge.Position(), 2.0);
  EXPECT_EQ(gauge.PercentDone(), 40);
}

TEST(GaugeModelTest, ProgressAndPartStayWithinTheRange) {
  struct TCase {
    int Progress;
    double Part;
    double Position;
  };
  // A part is held between 0 and 1 just as the progress is held in the range: progress 1 with part
  // 1.5 gives 1 + 1 = 2.0.
  const TCase cases[] = {{-3, 0.0, 0.0}, {9, 0.0, 5.0}, {1, -0.5, 1.0}, {1, 1.5, 2.0}};
  TGaugeModel gauge = FiveSteps();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Progress) + " and " + std::to_string(c.Part));
    gauge.SetProgress(c.Progress);
    gauge.SetStepPart(c.Part);
    EXPECT_EQ(gauge.Position(), c.Position);
  }
}

TEST(GaugeModelTest, NarrowedRangeTakesTheProgressIn) {
  TGaugeModel gauge = FiveSteps();
  gauge.SetProgress(5);
  gauge.SetRange(0, 3);
  EXPECT_EQ(gauge.Progress(), 3);
  EXPECT_EQ(gauge.PercentDone(), 100);
}

TEST(GaugeModelTest, EmptyRangeShowsNothingDone) {
  TGaugeModel gauge;
  // The span is 0 here, so dividing by it would give no usable percentage; the model has to answer
  // 0 instead.
  gauge.SetRange(2, 2);
  gauge.SetProgress(2);
  gauge.SetStepPart(0.5);
  EXPECT_EQ(gauge.PercentDone(), 0);
  EXPECT_EQ(gauge.FilledWidth(309), 0);
}

TEST(GaugeModelTest, EachChangeSaysWhetherItsNewTenthIsToBeTold) {
  struct TCase {
    const char* Change;
    int Progress;  // before the change
    double Part;   // before the change
    bool Told;
  };
  // Of five steps each is a fifth: 20% a step, 2% a tenth of a step.
  const TCase cases[] = {
      {"progress", 0, 0, true}, {"progress", 1, 0.0, false}, {"progress", 1, 0.5, true},
      {"part", 1, 0.0, false},  {"part", 1, 0.6, true},      {"range", 2, 0.0, true},
      {"range", 0, 0.0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Change) + " from " + std::to_string(c.Progress) + " + " +
                 std::to_string(c.Part));
    TGaugeModel gauge = FiveSteps();
    gauge.SetProgress(c.Progress);
    gauge.SetStepPart(c.Part);
    const int before = gauge.PercentDone();
    bool told = false;
    if (std::string(c.Change) == "progress") {
      // Setting the same progress again still drops the part: 1 + 0.5 goes back from 30% to 20%,
      // which is told.
      told = gauge.SetProgress(1);  // to 20%
    } else if (std::string(c.Change) == "part") {
      told = gauge.SetStepPart(0.45);  // to 29%
    } else {
      told = gauge.SetRange(0, 10);  // the same steps count half
    }
    EXPECT_EQ(told, c.Told) << before << "% to " << gauge.PercentDone() << "%";
    EXPECT_EQ(told, IsToldChange(before, gauge.PercentDone()));
  }
}

TEST(GaugeModelTest, ScreenReaderIsToldOfEachNewTenthOnly) {
  struct TCase {
    int Before;
    int After;
    bool Told;
  };
  // What is compared is the number of whole tens: 19 to 31 goes from 1 to 3 and is told, 90 to 99
  // stays at 9 and is not. A step down counts as well, as from 100 to 0.
  const TCase cases[] = {
      {0, 9, false},   {4, 9, false},   {9, 10, true},  {19, 31, true},
      {90, 99, false}, {99, 100, true}, {100, 0, true}, {0, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Before) + " to " + std::to_string(c.After));
    EXPECT_EQ(IsToldChange(c.Before, c.After), c.Told);
  }
}
