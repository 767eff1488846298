#include <QtTest>

#include "common/test_main.h"
#include "instrument/reply_decoders.h"

#include <cmath>

// The data replies of a run, decoded from their bytes into the points the
// records store. Frames are written as hex: the code byte, then four
// float32 fields, least significant byte first.
class tst_reply_decoders : public QObject {
    Q_OBJECT
private slots:
    void eis_data();
    void eis();
    void voltammetry_data();
    void voltammetry();
    void ampero_data();
    void ampero();
    void potential_data();
    void potential();
};

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

bool close_to(double actual, double expected)
{
    return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

}  // namespace

void tst_reply_decoders::eis_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("magnitude");
    QTest::addColumn<double>("z_real");
    QTest::addColumn<double>("neg_z_imag");
    // 1000 Hz, bytes 5-8 not read, -90 degrees, 100 ohm: a pure capacitance.
    QTest::newRow("capacitive") << hex("0a 0000 7a44 deadbeef 0000b4c2 0000c842") << 1000.0 << -90.0 << 100.0 << 0.0
                                << 100.0;
    // -45 degrees: Z' and -Z'' of equal size.
    QTest::newRow("-45 degrees") << hex("0a 0000 7a44 00000000 000034c2 0000c842") << 1000.0 << -45.0 << 100.0
                                 << 100.0 * std::sqrt(0.5) << 100.0 * std::sqrt(0.5);
    // 0 degrees: a resistance.
    QTest::newRow("resistive") << hex("0a 0000 c842 00000000 00000000 0000 7a44") << 100.0 << 0.0 << 1000.0 << 1000.0
                               << 0.0;
    // A frame cut after the frequency reads 0 for the rest.
    QTest::newRow("short") << hex("0a 0000 7a44 00") << 1000.0 << 0.0 << 0.0 << 0.0 << 0.0;
}

void tst_reply_decoders::eis()
{
    QFETCH(QByteArray, frame);
    QFETCH(double, z_real);
    QFETCH(double, neg_z_imag);
    const eis_point p = decode_eis_reply(frame);
    QTEST(p.frequency, "frequency");
    QTEST(p.phase, "phase");
    QTEST(p.z_magnitude, "magnitude");
    QVERIFY2(close_to(p.z_real, z_real), qPrintable(QString::number(p.z_real, 'g', 17)));
    QVERIFY2(close_to(p.neg_z_imag, neg_z_imag), qPrintable(QString::number(p.neg_z_imag, 'g', 17)));
}

void tst_reply_decoders::voltammetry_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("cv");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("potential");
    QTest::addColumn<bool>("new_scan");
    // 0.25 mA at 250 mV (0.25 V), flag 1: the first point of a new scan.
    QTest::newRow("CV, new scan") << hex("14 0000803e 00007a43 0000803f 00000000") << true << 0.25 << 0.25 << true;
    // The flag must be above 0.5.
    QTest::newRow("CV, flag 0.5") << hex("14 0000803e 00007a43 0000003f 00000000") << true << 0.25 << 0.25 << false;
    // 1 mV: divided by 1000 in single precision, so 0.001f widened.
    QTest::newRow("CV, 1 mV") << hex("14 0000003f 0000803f 00000000 00000000") << true << 0.5 << double(0.001f)
                              << false;
    // DPV frames have no flag: bytes 9-12 are not read.
    QTest::newRow("DPV") << hex("1e 000000bf 000034c2 0000803f 00000000") << false << -0.5 << -0.045 << false;
}

void tst_reply_decoders::voltammetry()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, cv);
    QFETCH(double, potential);
    const voltammetry_point p = cv ? decode_cv_reply(frame) : decode_dpv_reply(frame);
    QTEST(p.current, "current");
    QCOMPARE(p.potential, double(float(potential)));
    QTEST(p.new_scan, "new_scan");
}

void tst_reply_decoders::ampero_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("time");
    QTest::newRow("12.5 mA at 1000 ms") << hex("28 00004841 00007a44 00000000 00000000") << 12.5 << 1000.0;
    QTest::newRow("switch-mode current") << hex("28 000000bf 00000040 ffffffff ffffffff") << -0.5 << 2.0;
}

void tst_reply_decoders::ampero()
{
    QFETCH(QByteArray, frame);
    const timed_point p = decode_ampero_reply(frame);
    QTEST(p.value, "current");
    QTEST(p.time, "time");
}

void tst_reply_decoders::potential_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<double>("potential");
    QTest::addColumn<double>("time");
    QTest::newRow("open-circuit potential") << hex("0d 000000bf 00000040 00000000 00000000") << -0.5 << 2.0;
    QTest::newRow("LIA") << hex("32 0000c842 00007a44 00000000 00000000") << 100.0 << 1000.0;
    QTest::newRow("potentiometry") << hex("3c 00004841 0000803f 00000000 00000000") << 12.5 << 1.0;
}

void tst_reply_decoders::potential()
{
    QFETCH(QByteArray, frame);
    const timed_point p = decode_potential_reply(frame);
    QTEST(p.value, "potential");
    QTEST(p.time, "time");
}

ONDV_TEST_GUILESS_MAIN(tst_reply_decoders)
#include "tst_reply_decoders.moc"
