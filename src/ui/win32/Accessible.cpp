// The controls' accessible objects: the system's standard object, with the name, description,
// value and role that the form gives each control.
#include "ui/win32/Accessible.h"

#include <oleacc.h>

#include <optional>
#include <string>

#include "ui/win32/Unit1.h"

namespace {

LONG SystemRole(TAccessibleRole role) {
  switch (role) {
    case TAccessibleRole::Picture:
      return ROLE_SYSTEM_GRAPHIC;
    case TAccessibleRole::Button:
      return ROLE_SYSTEM_PUSHBUTTON;
    case TAccessibleRole::NameEdit:
      return ROLE_SYSTEM_TEXT;
    case TAccessibleRole::PortBox:
      return ROLE_SYSTEM_COMBOBOX;
    case TAccessibleRole::ProgressBar:
      return ROLE_SYSTEM_PROGRESSBAR;
    case TAccessibleRole::Heading:
      return ROLE_SYSTEM_STATICTEXT;
    case TAccessibleRole::None:
      break;
  }
  return ROLE_SYSTEM_CLIENT;
}

bool IsSelf(const VARIANT& child) {
  return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

HRESULT ToBstr(const std::string& text, BSTR* result) {
  if (result == nullptr) {
    return E_POINTER;
  }
  const std::wstring wide = win32::Wide(text);
  *result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Asks the form each time, so that the answer follows the language and the slot's state; a
// control whose window is gone answers no more.
class TAccessibleControl final : public IAccessible {
 public:
  TAccessibleControl(HWND control, IAccessible* standard)
      : FControl(control), FStandard(standard) {}
  TAccessibleControl(const TAccessibleControl&) = delete;
  TAccessibleControl& operator=(const TAccessibleControl&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
        IsEqualIID(iid, __uuidof(IAccessible))) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    // The window behind the object and the enumeration of children are the system's; nothing
    // else of it, so that the object is marshalled as this one.
    if (IsEqualIID(iid, __uuidof(IOleWindow)) || IsEqualIID(iid, __uuidof(IEnumVARIANT))) {
      return FStandard->QueryInterface(iid, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&FReferences));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&FReferences);
    if (left == 0) {
      FStandard->Release();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return FStandard->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return FStandard->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return FStandard->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument) override {
    return FStandard->Invoke(id, iid, locale, flags, parameters, result, exception, argument);
  }

  // IAccessible: what the form tells of the control itself
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (const auto info = Info(child)) {
      return ToBstr(info->Name, name);
    }
    return FStandard->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (const auto info = Info(child); info && !info->Description.empty()) {
      return ToBstr(info->Description, description);
    }
    return FStandard->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (const auto info = Info(child); info && info->Value) {
      return ToBstr(*info->Value, value);
    }
    return FStandard->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (const auto info = Info(child)) {
      if (role == nullptr) {
        return E_POINTER;
      }
      VariantInit(role);
      role->vt = VT_I4;
      role->lVal = SystemRole(info->Role);
      return S_OK;
    }
    return FStandard->get_accRole(child, role);
  }

  // IAccessible: the system's
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return FStandard->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return FStandard->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return FStandard->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return FStandard->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return FStandard->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return FStandard->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return FStandard->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return FStandard->get_accFocus(focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return FStandard->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return FStandard->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return FStandard->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return FStandard->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return FStandard->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return FStandard->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return FStandard->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return FStandard->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return FStandard->put_accValue(child, value);
  }

 private:
  ~TAccessibleControl() = default;

  // The form's account of the control when the question is about the control itself.
  std::optional<TForm1::TAccessibleInfo> Info(const VARIANT& child) const {
    if (!IsSelf(child) || !IsWindow(FControl)) {
      return std::nullopt;
    }
    const TForm1* form = TForm1::OwnerOf(FControl);
    return form != nullptr ? form->AccessibleInfo(FControl) : std::nullopt;
  }

  LONG FReferences = 1;
  HWND FControl;
  IAccessible* FStandard;
};

}  // namespace

LRESULT AccessibleObjectResult(HWND control, WPARAM wParam) {
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&standard)))) {
    return 0;
  }
  auto* object = new TAccessibleControl(control, standard);
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object);
  object->Release();
  // A failure (COM not started on this thread, say) leaves the answer to the system.
  return result > 0 ? result : 0;
}
