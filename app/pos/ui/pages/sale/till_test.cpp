#include <QtTest/QtTest>
class TillTest : public QObject { Q_OBJECT };
QTEST_MAIN(TillTest)
#include "till_test.moc"
