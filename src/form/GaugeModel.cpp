#include "form/GaugeModel.h"

#include <algorithm>

bool TGaugeModel::SetRange(int minValue, int maxValue) {
  const int before = PercentDone();
  FMinValue = minValue;
  FMaxValue = maxValue;
  KeepProgressInRange(FProgress);
  return IsToldChange(before, PercentDone());
}

bool TGaugeModel::SetProgress(int progress) {
  const int before = PercentDone();
  KeepProgressInRange(progress);
  return IsToldChange(before, PercentDone());
}

bool TGaugeModel::SetStepPart(double part) {
  const int before = PercentDone();
  FStepPart = std::clamp(part, 0.0, 1.0);
  return IsToldChange(before, PercentDone());
}

void TGaugeModel::KeepProgressInRange(int progress) {
  FProgress = std::clamp(progress, FMinValue, std::max(FMinValue, FMaxValue));
  FStepPart = 0;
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
