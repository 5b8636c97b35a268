// The file dialogs' filter, from the interface texts into the Qt dialog's name filters.
#include <QTest>

#include "ui/Controls.h"
#include "window/UIText.h"

class FileFilterTest : public QObject {
  Q_OBJECT
 private slots:
  void filterKeepsEntriesAndOrder();
};

void FileFilterTest::filterKeepsEntriesAndOrder() {
  QCOMPARE(FilterToNameFilters(QString::fromUtf8(UIText[lEnglish][sFileFilter])),
           QStringList({"Ringers (*.ring)", "Sounds (*.sound)",
                        "Ringers and sounds (*.ring *.sound)", "All files (*)"}));
  QCOMPARE(FilterToNameFilters(QString::fromUtf8(UIText[lRussian][sFileFilter])),
           QStringList({"Звонки (*.ring)", "Звуки (*.sound)", "Звонки и звуки (*.ring *.sound)",
                        "Все файлы (*)"}));
}

QTEST_GUILESS_MAIN(FileFilterTest)
#include "FileFilterTest.moc"
