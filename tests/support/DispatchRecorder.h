#pragma once

// One recorder for every face's form: hooked into the form's dispatch, it writes down which
// handler each control calls. Free of any test framework and of any toolkit.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/Form.h"
#include "window/WindowTable.h"

namespace fakes {

// The handler's name as the window's table writes it.
inline std::string_view HandlerName(THandler handler) {
  switch (handler) {
    case THandler::SBCloseClick:
      return "SBCloseClick";
    case THandler::Download10Click:
      return "Download10Click";
    case THandler::SBMinimizeClick:
      return "SBMinimizeClick";
    case THandler::Upload10Click:
      return "Upload10Click";
    case THandler::Open10_0Click:
      return "Open10_0Click";
    case THandler::Save10_0Click:
      return "Save10_0Click";
    case THandler::Download2Click:
      return "Download2Click";
    case THandler::Save2_0Click:
      return "Save2_0Click";
    case THandler::Open2_0Click:
      return "Open2_0Click";
    case THandler::Upload2Click:
      return "Upload2Click";
    case THandler::Edit6KeyPress:
      return "Edit6KeyPress";
    case THandler::Edit1KeyPress:
      return "Edit1KeyPress";
    case THandler::SBLangChangeClick:
      return "SBLangChangeClick";
    case THandler::None:
      break;
  }
  return "None";
}

// Whether the handlers still run once the recorder has written them down.
enum class THandlers { Run, Skipped };

// Each call as "Handler(Control)", the control named as the face names it, and the keys of the
// key presses in order. Hooked for as long as it lives.
template <typename TSender, typename TKey>
class TDispatchRecorder {
 public:
  using TForm = TFormHandlers<TSender, TKey>;
  using TNameOf = std::function<std::string(TSender)>;

  TDispatchRecorder(TForm& form, TNameOf nameOf, THandlers handlers)
      : FForm(form), FNameOf(std::move(nameOf)) {
    FForm.Dispatching = [this, handlers](THandler handler, TSender sender, TKey key) {
      Calls.push_back(std::string(HandlerName(handler)) + "(" + FNameOf(sender) + ")");
      if (IsKeyPress(handler)) {
        Keys.push_back(key);
      }
      return handlers == THandlers::Run;
    };
  }
  ~TDispatchRecorder() { FForm.Dispatching = nullptr; }
  TDispatchRecorder(const TDispatchRecorder&) = delete;
  TDispatchRecorder& operator=(const TDispatchRecorder&) = delete;

  std::vector<std::string> Calls;
  std::vector<TKey> Keys;

 private:
  TForm& FForm;
  TNameOf FNameOf;
};

}  // namespace fakes
