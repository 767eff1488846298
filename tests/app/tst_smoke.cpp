#include <QtTest>
#include <QStandardPaths>

#include "common/test_main.h"

// The test environment itself: offscreen and a temporary home folder, so no
// test can touch a real user's files.
class tst_smoke : public QObject {
    Q_OBJECT
private slots:
    void runs_offscreen_with_temporary_home()
    {
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
        QVERIFY(QDir::homePath().contains("ondv-test-home"));
    }
};

ONDV_TEST_MAIN(tst_smoke)
#include "tst_smoke.moc"
