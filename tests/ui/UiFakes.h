#pragma once

// The window's tests answer an unscripted question with a cancel (or No), as a user might.

#include <QObject>
#include <string>

#include "support/DispatchRecorder.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedServices.h"

using fakes::TShownBox;
using TRecordingBoxes = fakes::TRecordingMessageBoxes;
using TScriptedDialogs = fakes::TRecordingFileDialogs;
using TScriptedQuery = fakes::TRecordingInputQuery;

// Records the handlers a Qt form's controls call, each control by its object name.
class TQtDispatchRecorder : public fakes::TDispatchRecorder<QObject*, QChar> {
 public:
  TQtDispatchRecorder(TFormHandlers<QObject*, QChar>& form, fakes::THandlers handlers)
      : TDispatchRecorder(
            form, [](QObject* sender) { return sender->objectName().toStdString(); }, handlers) {}
};
