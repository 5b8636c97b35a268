#include "ui/Application.h"

#include <exception>

#include "ui/Artwork.h"
#include "ui/QtServices.h"
#include "ui/Unit1.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    if (FErrorBoxes != nullptr) {
      ReportException(*FErrorBoxes, error);
    } else if (Form1 != nullptr) {
      ReportException(Form1->Boxes(), error);
    } else {
      TQtMessageBoxes boxes(nullptr);
      ReportException(boxes, error);
    }
    return true;
  }
}

void SetUpApplication(QApplication& application) {
  application.setApplicationName(QStringLiteral("tonvale"));
  application.setApplicationVersion(QStringLiteral("1.2"));
  application.setDesktopFileName(QStringLiteral("org.tonvale.Tonvale"));
  application.setWindowIcon(ProgramIcon());
}

int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& shown) {
  TApplication application(argc, argv);
  SetUpApplication(application);

  TForm1 form;
  Form1 = &form;
  form.show();
  if (shown) {
    shown(form);
  }
  const int exitCode = application.exec();
  Form1 = nullptr;
  return exitCode;
}
