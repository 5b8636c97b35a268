#include "form/GaugeModel.h"

#include <algorithm>

void TGaugeModel::SetRange(int minValue, int maxValue) {
  FMinValue = minValue;
  FMaxValue = maxValue;
  SetProgress(FProgress);
}

void TGaugeModel::SetProgress(int progress) {
  FProgress = std::clamp(progress, FMinValue, std::max(FMinValue, FMaxValue));
  FStepPart = 0;
}

void TGaugeModel::SetStepPart(double part) {
  FStepPart = std::clamp(part, 0.0, 1.0);
}

double TGaugeModel::Position() const {
  return std::min(FProgress + FStepPart, static_cast<double>(std::max(FMinValue, FMaxValue)));
}

int TGaugeModel::PercentDone() const {
  const int span = FMaxValue - FMinValue;
  return span > 0 ? static_cast<int>((Position() - FMinValue) * 100 / span) : 0;
}

int TGaugeModel::FilledWidth(int width) const {
  const int span = FMaxValue - FMinValue;
  return span > 0 ? static_cast<int>(width * (Position() - FMinValue) / span) : 0;
}

bool IsToldChange(int percentBefore, int percentAfter) {
  return percentBefore / 10 != percentAfter / 10;
}
