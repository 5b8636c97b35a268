#include "ui/AccessibleControls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

#include "ui/Controls.h"
#include "window/Accessibility.h"

namespace {

class TGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TGaugeAccessible(TGaugeBar* gauge)
      : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) {
      return QString::fromStdString(GaugeValueText(Gauge()->PercentDone()));
    }
    return QAccessibleWidget::text(type);
  }

  QVariant currentValue() const override { return Gauge()->PercentDone(); }
  // The bar shows a transfer; nobody sets it from outside.
  void setCurrentValue(const QVariant& /*value*/) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TGaugeBar* Gauge() const { return static_cast<TGaugeBar*>(widget()); }
};

// Qt on Linux names a combo box by its current item and leaves the name to a label beside it;
// ours has no such label, so the box says its own name and gives its item as its value and as
// its text, which is where a screen reader looks for what a closed box shows.
class TPortBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TPortBoxAccessible(TComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) {
      return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text type) const override {
    switch (type) {
      case QAccessible::Name:
        return widget()->accessibleName();
      case QAccessible::Value:
        return Box()->CurrentFullName();
      default:
        return QAccessibleWidget::text(type);
    }
  }

  // The item shown, read-only and selected whole, as a closed box highlights it.
  QString text(int startOffset, int endOffset) const override {
    return Box()->CurrentFullName().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Box()->CurrentFullName().size()); }
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*position*/) override {}
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = selectionIndex == 0 ? characterCount() : 0;
  }
  int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
  void addSelection(int /*startOffset*/, int /*endOffset*/) override {}
  void removeSelection(int /*selectionIndex*/) override {}
  void setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) override {}
  QRect characterRect(int /*offset*/) const override { return {}; }
  int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
  void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
  QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

  // The list that drops down.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == Box()->view() ? 0 : -1;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& actionName) override {
    if (actionName == showMenuAction() || actionName == pressAction()) {
      Box()->showPopup();
    } else {
      QAccessibleWidget::doAction(actionName);
    }
  }

 private:
  TComboBox* Box() const { return static_cast<TComboBox*>(widget()); }
};

QAccessibleInterface* ControlInterface(const QString& className, QObject* object) {
  // A frameless window is a window all the same, called by its title.
  if (className == QLatin1String("TForm1")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  if (className == QLatin1String("TGaugeBar")) {
    return new TGaugeAccessible(static_cast<TGaugeBar*>(object));
  }
  if (className == QLatin1String("TImage")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
  }
  // The announcer's lines.
  if (className == QLatin1String("QWidget") && object->property("Notification").toBool()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
  }
  if (className == QLatin1String("TComboBox")) {
    return new TPortBoxAccessible(static_cast<TComboBox*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  static const bool installed = [] {
    QAccessible::installFactory(ControlInterface);
    return true;
  }();
  (void)installed;
}
