// The drag-strip rule and the filter conversion: pure functions.
#include <QTest>
#include <cstdint>

#include "ui/Controls.h"
#include "window/CaptionHitTest.h"
#include "window/UIText.h"

class CaptionHitTestTest : public QObject {
  Q_OBJECT
 private slots:
  void hitTest_data();
  void hitTest();
  void filterKeepsEntriesAndOrder();
};

void CaptionHitTestTest::hitTest_data() {
  QTest::addColumn<int>("windowLeft");
  QTest::addColumn<int>("windowTop");
  QTest::addColumn<int>("dx");
  QTest::addColumn<int>("dy");
  QTest::addColumn<int>("languageLeft");
  QTest::addColumn<int>("expected");

  struct TCase {
    const char* name;
    int dx, dy, languageLeft, expected;
  };
  const TCase cases[] = {
      {"left end 19,2", 19, 2, 400, HTCAPTION},
      {"right end 396,17", 396, 17, 400, HTCAPTION},
      {"over the bell dx 18", 18, 10, 400, HTCLIENT},
      {"next to the language button dx 397", 397, 10, 400, HTCLIENT},
      {"top rule dy 1", 100, 1, 400, HTCLIENT},
      {"below the strip dy 18", 100, 18, 400, HTCLIENT},
      {"language button", 410, 10, 400, HTCLIENT},
      {"minimise button", 435, 10, 400, HTCLIENT},
      {"close button", 455, 10, 400, HTCLIENT},
      {"port box", 30, 30, 400, HTCLIENT},
      {"moved button: 296 still strip", 296, 10, 300, HTCAPTION},
      {"moved button: 297 no longer", 297, 10, 300, HTCLIENT},
      {"moved button right: 420 strip", 420, 10, 430, HTCAPTION},
  };
  // The same points with the window on the primary screen and partly left of and above it,
  // where the cursor's coordinates are negative.
  const struct {
    const char* where;
    int left, top;
  } windows[] = {{"primary", 300, 200}, {"left of primary", -350, -12}, {"far left", -1900, 40}};
  for (const auto& window : windows) {
    for (const TCase& c : cases) {
      QTest::addRow("%s, %s", window.where, c.name)
          << window.left << window.top << c.dx << c.dy << c.languageLeft << c.expected;
    }
  }
}

void CaptionHitTestTest::hitTest() {
  QFETCH(int, windowLeft);
  QFETCH(int, windowTop);
  QFETCH(int, dx);
  QFETCH(int, dy);
  QFETCH(int, languageLeft);
  QFETCH(int, expected);
  const auto x = static_cast<std::int16_t>(windowLeft + dx);
  const auto y = static_cast<std::int16_t>(windowTop + dy);
  QCOMPARE(CaptionHitTest(x, y, windowLeft, windowTop, languageLeft), expected);
}

void CaptionHitTestTest::filterKeepsEntriesAndOrder() {
  QCOMPARE(FilterToNameFilters(QString::fromUtf8(UIText[1][sFileFilter])),
           QStringList({"Ringers (*.ring)", "Sounds (*.sound)",
                        "Ringers and sounds (*.ring *.sound)", "All files (*)"}));
  QCOMPARE(FilterToNameFilters(QString::fromUtf8(UIText[0][sFileFilter])),
           QStringList({"Звонки (*.ring)", "Звуки (*.sound)", "Звонки и звуки (*.ring *.sound)",
                        "Все файлы (*)"}));
}

QTEST_GUILESS_MAIN(CaptionHitTestTest)
#include "CaptionHitTestTest.moc"
