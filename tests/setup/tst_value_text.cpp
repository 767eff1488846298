/*
 * Checks how numbers are turned into text for the settings and protocol files and read back.
 * from_double writes six significant digits with a point, and to_double, to_int and
 * to_truncated_int parse text. Each test is table driven: its _data slot adds rows and the
 * matching slot fetches them.
 */
#include "common/test_main.h"
#include "common/test_support.h"

#include <QLocale>
#include <QtTest>

#include "setup/value_text.h"

// Numbers in the settings and protocol files.
class tst_value_text : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every row. Any locale-aware formatting would then write a decimal comma,
    // such as 0,05, and fail the rows below.
    void initTestCase()
    {
        // A decimal comma locale must not leak into the files.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void writes_six_significant_digits_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Rounding 36000.99 to six significant digits gives 36001.
        QTest::newRow("t run maximum") << 36000.99 << "36001";
        // As with %g, an exponent of 6 reaches the precision, so 5000000 switches to exponent form
        // while 100000 stays plain; at the other end an exponent below -4 gives 1e-05.
        QTest::newRow("largest start frequency") << 5000000.0 << "5e+06";
        QTest::newRow("start frequency") << 100000.0 << "100000";
        QTest::newRow("scan rate") << 0.05 << "0.05";
        QTest::newRow("negative") << -0.6 << "-0.6";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("small") << 0.001 << "0.001";
        QTest::newRow("seventh digit rounds") << 1.2345678 << "1.23457";
        QTest::newRow("tiny") << 0.00001 << "1e-05";
    }
    void writes_six_significant_digits()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(value_text::from_double(value), text);
    }

    void reads_doubles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "0.05" << 0.05;
        QTest::newRow("exponent") << "5e+06" << 5e6;
        QTest::newRow("negative") << "-0.6" << -0.6;
        // Every row that cannot be read expects 0: a comma is not taken as a decimal point, and
        // nan, inf and 1e999, which overflows a double, are rejected too.
        QTest::newRow("point, not comma") << "1,5" << 0.0;
        QTest::newRow("word") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("not a number") << "nan" << 0.0;
        QTest::newRow("infinite") << "inf" << 0.0;
        QTest::newRow("overflow") << "1e999" << 0.0;
    }
    void reads_doubles()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(value_text::to_double(text), value);
    }

    void reads_integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("as_int");
        QTest::addColumn<int>("truncated");
        QTest::newRow("integer") << "41" << 41 << 41;
        QTest::newRow("decimal") << "2.7" << 0 << 2;
        QTest::newRow("negative decimal") << "-2.7" << 0 << -2;
        QTest::newRow("word") << "true" << 0 << 0;
        // to_int gives 0 for anything but a whole in-range integer. to_truncated_int drops the
        // fraction toward zero and clamps to the int range, so 2^32 gives INT_MAX and -1e30 gives
        // INT_MIN.
        QTest::newRow("beyond 32 bits") << "4294967296" << 0 << 2147483647;
        QTest::newRow("far below") << "-1e30" << 0 << -2147483647 - 1;
    }
    void reads_integers()
    {
        QFETCH(QString, text);
        QFETCH(int, as_int);
        QFETCH(int, truncated);
        QCOMPARE(value_text::to_int(text), as_int);
        QCOMPARE(value_text::to_truncated_int(text), truncated);
    }
};

ONDV_TEST_MAIN(tst_value_text)
#include "tst_value_text.moc"
