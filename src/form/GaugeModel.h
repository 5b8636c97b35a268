#pragma once

// The progress gauge's arithmetic, once for both faces: the range, the whole steps done, the
// part of the next step, the percentage shown and how much of the bar is filled. A face only
// paints what it says. Each change answers whether a screen reader is to be told of the
// percentage it now shows (see IsToldChange).
class TGaugeModel {
 public:
  int MinValue() const { return FMinValue; }
  int MaxValue() const { return FMaxValue; }
  // Keeps the progress within the new range.
  bool SetRange(int minValue, int maxValue);

  int Progress() const { return FProgress; }
  // Within the range; clears the part of the next step.
  bool SetProgress(int progress);
  // Part (0 to 1) of the step after Progress shown as done.
  bool SetStepPart(double part);

  // What the bar shows: Progress plus the part of the next step, never beyond MaxValue.
  double Position() const;
  int PercentDone() const;
  // The columns of a bar of this width that are filled.
  int FilledWidth(int width) const;

 private:
  void KeepProgressInRange(int progress);

  int FMinValue = 0;
  int FMaxValue = 100;
  int FProgress = 0;
  double FStepPart = 0;
};

// Whether a screen reader is told that the percentage shown went from before to after: only
// when it enters another tenth (or the whole). A reader speaks a bar's value now and then
// anyway; an event for every percent of a long section fills its queue, and it then drops
// events, a slot's new state among them.
bool IsToldChange(int percentBefore, int percentAfter);
