#include <QTest>
class ScreensScreenshotTest : public QObject { Q_OBJECT };
QTEST_MAIN(ScreensScreenshotTest)
#include "screens_screenshot_test.moc"
