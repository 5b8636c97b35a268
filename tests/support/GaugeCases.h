#pragma once

// The gauge's arithmetic as each face draws it: one table for both faces' tests.

namespace gaugecases {

struct TGaugeCase {
  int Progress;
  double Part;
  int Percent;
  int FilledToX;  // the last column of the bar's colour inside the frame
};

// The last column inside the gauge's frame: 309 columns, 61.8 a step.
inline constexpr int kLastColumn = 309;

inline constexpr TGaugeCase kGaugeCases[] = {
    {2, 0.0, 40, 123},                       // 123.6 columns
    {2, 0.5, 50, 154},                       // 154.5
    {4, 1.0, 100, 309}, {5, 0.7, 100, 309},  // never beyond the end
    {0, 0.25, 5, 15},                        // 15.45
};

}  // namespace gaugecases
