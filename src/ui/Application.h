#pragma once

#include <QApplication>
#include <functional>

#include "form/Form.h"

class TForm1;
class TMessageBoxes;

// The Qt application with the general error report: an exception that leaves the handling of
// any event is shown in the standard error box, and the program carries on.
class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // Where the report goes; by default the main window's boxes.
  void SetErrorBoxes(TMessageBoxes* boxes) { FErrorBoxes = boxes; }

 private:
  TMessageBoxes* FErrorBoxes = nullptr;
};

// The application's name, icon and desktop file, as the program sets them. The window's title
// alone names it: box and dialog titles must read exactly as the window's texts say.
void SetUpApplication(QApplication& application);

// Program start: the application and its title, the window, the message loop. shown runs once the
// window is shown (for measurements); services are the window's (a test's phone on a port);
// the result is the program's exit code.
int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& shown = {},
               const TFormServices& services = {});
