#pragma once

// The window's tests answer an unscripted question with a cancel (or No), as a user might.

#include "support/RecordingWindow.h"
#include "support/ScriptedServices.h"

using fakes::TShownBox;
using TRecordingBoxes = fakes::TRecordingMessageBoxes;
using TScriptedDialogs = fakes::TRecordingFileDialogs;
using TScriptedQuery = fakes::TRecordingInputQuery;
