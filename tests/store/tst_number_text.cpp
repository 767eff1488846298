// Numbers and whole experiment files written by the fast formatter, byte for
// byte against the way the files have always been written: a QTextStream in
// its default C-locale notation, one value at a time.

#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "store/experiment_file.h"
#include "store/number_text.h"

namespace {

// ---- the reference: the stream path -------------------------------------------

QByteArray stream_text(double v)
{
    // Builds the reference text by streaming one double into a QString through a QTextStream with
    // default settings, then encoding it as UTF-8. The flush matters: without it, buffered output
    // may not have reached the string when it is read.
    QString text;
    QTextStream out(&text);
    out << v;
    out.flush();
    return text.toUtf8();
}

namespace stream {

// Four header lines, each ending in a newline: the device line, the title, "Date," followed by the
// date, and the name as name_line_text renders it.
QString head(const char* device, const QString& title, const QString& name, const QString& date)
{
    return QString::fromLatin1(device) + '\n' + title + '\n' + "Date," + date + '\n' + name_line_text(name) + '\n';
}

// Writes rows numbered from 1 as "k,x,y". It stops at the shorter list, so 20000 x values and
// 19000 y values give 19000 rows.
void rows(QTextStream& out, const QList<double>& x, const QList<double>& y)
{
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype k = 0; k < n; ++k)
        out << (k + 1) << ',' << x.at(k) << ',' << y.at(k) << '\n';
}

// The two device lines; each technique's writer chooses one from the layout.
const char* const apex = "Ondravela VQX-Apex";
const char* const core = "Ondravela VQX-Core";

// Autosave files get the core line, while the one and several layouts get the apex line. Rows stop
// at the shortest of the five columns, so a z_real that is three entries longer adds nothing.
QByteArray eis(const eis_record& r, const QString& item_text, file_layout layout, const QString& date)
{
    QString text;
    QTextStream out(&text);
    out << head(layout == file_layout::autosave ? core : apex, title_eis, item_text, date);
    out << "bias," << r.bias << '\n' << "amp," << r.amp << '\n' << '\n'
        << "Frequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)" << '\n';
    const qsizetype n = std::min({r.frequency.size(), r.z_magnitude.size(), r.phase.size(), r.z_real.size(),
                                  r.neg_z_imag.size()});
    for (qsizetype i = 0; i < n; ++i)
        out << r.frequency.at(i) << ',' << r.z_magnitude.at(i) << ',' << r.phase.at(i) << ',' << r.z_real.at(i)
            << ',' << r.neg_z_imag.at(i) << '\n';
    out.flush();
    return text.toUtf8();
}

// Shared by CV and DPV records. Only the several layout gets the apex line. The current column
// reads uA for layout one or for any DPV, and mA otherwise; for example, a CV in autosave gets the
// core line and mA.
template <class Record>
QByteArray voltammetry(const Record& r, const QString& title, file_layout layout, const QString& date)
{
    const bool dpv = title == title_dpv;
    QString text;
    QTextStream out(&text);
    out << head(layout == file_layout::several ? apex : core, title, r.name, date);
    out << "Scan Rate (mV/s):," << r.scan_rate << '\n' << '\n'
        << (layout == file_layout::one || dpv ? "Volt (mV),Current (uA)" : "Volt (mV),Current (mA)") << '\n';
    rows(out, r.potential, r.current);
    out.flush();
    return text.toUtf8();
}

// The column header keeps a trailing comma after the current column, and the reference reproduces
// it.
QByteArray ampero(const ampero_record& r, const QString& item_text, file_layout layout, const QString& date)
{
    QString text;
    QTextStream out(&text);
    out << head(layout == file_layout::autosave ? core : apex, title_ampero, item_text, date);
    out << "Bias," << r.bias << '\n' << '\n' << "Time (s),Current (mA)," << '\n';
    rows(out, r.time, r.current);
    out.flush();
    return text.toUtf8();
}

// The title is the lia title only when the layout is autosave and lia is true. A non-empty record
// writes a Duration line from its last time. An empty record gets one blank line, except in
// autosave, where it gets none.
QByteArray potentio(const potentio_record& r, const QString& item_text, file_layout layout, const QString& date,
                    bool lia)
{
    const bool autosave = layout == file_layout::autosave;
    QString text;
    QTextStream out(&text);
    out << head(core, (autosave && lia) ? title_lia : title_potentio, item_text, date);
    if (!r.time.isEmpty())
        out << "Duration," << r.time.last() << '\n' << '\n';
    else if (!autosave)
        out << '\n';
    // Autosave labels time in ms with a Volt column; the other layouts use s and Potential.
    out << (autosave ? "Time (ms),Volt (mV)," : "Time (s),Potential (mV),") << '\n';
    rows(out, r.time, r.potential);
    out.flush();
    return text.toUtf8();
}

}  // namespace stream

// ---- values --------------------------------------------------------------------

double from_bits(quint64 bits)
{
    // memcpy reinterprets the 64 bits without breaking aliasing rules. Any pattern is allowed, so
    // NaNs, infinities and subnormals all appear.
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Values of every kind the files meet: any bit pattern, instrument floats,
// integers (times in ms), binary fractions (where halfway cases live), and
// decimal values near the six-digit rounding.
double random_value(std::mt19937_64& g, int kind)
{
    // Only kind modulo 6 matters, so passing a loop index cycles through all six kinds evenly.
    switch (kind % 6) {
    case 0:
        return from_bits(g());
    case 1:
        // A 53-bit integer scaled by 2 to a power from -200 to 199, so every bit of the mantissa
        // can be set.
        return std::ldexp(static_cast<double>(g() % (1ULL << 53)), static_cast<int>(g() % 400) - 200);
    case 2:
        // An integer in [-20000000, 19999999] divided by 2^0 to 2^10. For example, 3 / 2 = 1.5
        // gives the exact binary fractions where halfway cases occur.
        return static_cast<double>(static_cast<qint64>(g() % 40000000) - 20000000) / (1 << (g() % 11));
    case 3:
        return static_cast<double>(static_cast<float>(std::ldexp(static_cast<double>(g() % (1ULL << 24)),
                                                                  static_cast<int>(g() % 80) - 60)));
    case 4:
        return static_cast<double>(g() % 100000000ULL) * std::pow(10.0, static_cast<int>(g() % 40) - 20);
    default:
        // Multiples of 0.5 between -500000 and 500000, scaled by 10^-12 to 10^11, so a trailing 5
        // often falls just past the sixth significant digit.
        return (static_cast<double>(g() % 2000001) - 1000000) * 0.5 * std::pow(10.0, static_cast<int>(g() % 24) - 12);
    }
}

QList<double> random_list(std::mt19937_64& g, qsizetype n)
{
    QList<double> values;
    for (qsizetype i = 0; i < n; ++i)
        values.append(random_value(g, static_cast<int>(g() % 6)));
    return values;
}

}  // namespace

class tst_number_text : public QObject {
    Q_OBJECT

private slots:
    void edge_values_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        // The examples the file format names.
        QTest::newRow("0.5") << 0.5 << QByteArray("0.5");
        QTest::newRow("1000") << 1000.0 << QByteArray("1000");
        QTest::newRow("1e+06") << 1e6 << QByteArray("1e+06");
        QTest::newRow("1.23457e-05") << 1.234567e-5 << QByteArray("1.23457e-05");
        QTest::newRow("2.5") << 2.5 << QByteArray("2.5");
        QTest::newRow("0.00001") << 0.00001 << QByteArray("1e-05");
        QTest::newRow("six digits kept") << 2.3456789 << QByteArray("2.34568");
        // Zeros, signs, the edges of the fixed layout.
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        // The sign of zero is dropped, so -0.0 and 0.0 write the same text.
        QTest::newRow("negative zero") << -0.0 << QByteArray("0");
        QTest::newRow("negative") << -1.5 << QByteArray("-1.5");
        QTest::newRow("0.0001 fixed") << 0.0001 << QByteArray("0.0001");
        QTest::newRow("0.000123 fixed") << 0.000123 << QByteArray("0.000123");
        QTest::newRow("123456 fixed") << 123456.0 << QByteArray("123456");
        QTest::newRow("1234567 exponent") << 1234567.0 << QByteArray("1.23457e+06");
        // At six digits 999999.5 rounds to 1000000, which has seven digits, so the text switches
        // to exponent form.
        QTest::newRow("rounds up to 1e+06") << 999999.5 << QByteArray("1e+06");
        QTest::newRow("rounds up to 0.001") << 0.00099999950000000007 << QByteArray("0.001");
        QTest::newRow("rounds up to 0.0001") << 9.9999950000000001e-05 << QByteArray("0.0001");
        QTest::newRow("three-digit exponent") << 1e100 << QByteArray("1e+100");
        // Halfway between two six-digit texts: away from zero, not to even.
        QTest::newRow("tie 100000.5") << 100000.5 << QByteArray("100001");
        QTest::newRow("tie -100000.5") << -100000.5 << QByteArray("-100001");
        QTest::newRow("tie 123456.5") << 123456.5 << QByteArray("123457");
        QTest::newRow("tie 12345.25") << 12345.25 << QByteArray("12345.3");
        QTest::newRow("tie 1234565") << 1234565.0 << QByteArray("1.23457e+06");
        QTest::newRow("tie 123456500000") << 123456500000.0 << QByteArray("1.23457e+11");
        QTest::newRow("tie 2^-16") << 0.0000152587890625 << QByteArray("1.52588e-05");
        // The stored double lies just below the halfway point, so it rounds down, unlike the exact
        // ties above.
        QTest::newRow("no tie 0.1234565") << 0.1234565 << QByteArray("0.123456");
        // Extremes.
        QTest::newRow("1e-300") << 1e-300 << QByteArray("1e-300");
        QTest::newRow("1e300") << 1e300 << QByteArray("1e+300");
        QTest::newRow("largest") << std::numeric_limits<double>::max() << QByteArray("1.79769e+308");
        QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << QByteArray("2.22507e-308");
        // Subnormals carry few mantissa bits, so the nearest representable value prints as
        // 2.49997e-320 rather than 2.5e-320.
        QTest::newRow("subnormal") << 2.5e-320 << QByteArray("2.49997e-320");
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << QByteArray("4.94066e-324");
        QTest::newRow("negative subnormal") << -1e-310 << QByteArray("-1e-310");
        // Read from a file, these stay as they are.
        QTest::newRow("inf") << inf << QByteArray("inf");
        QTest::newRow("-inf") << -inf << QByteArray("-inf");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("nan");
        // NaN loses its sign in the text.
        QTest::newRow("negative nan") << -std::numeric_limits<double>::quiet_NaN() << QByteArray("nan");
    }

    void edge_values()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, expected);
        // Both the stream and the formatter are checked against the table. The last check keeps
        // every expected text within max_double_length, the bound the formatter's callers size
        // buffers by.
        QCOMPARE(stream_text(value), expected);  // the table is today's text
        QCOMPARE(number_text::from_double(value), expected);
        QVERIFY(expected.size() <= number_text::max_double_length);
    }

    void random_values_match_the_stream()
    {
        // A fixed seed makes any failure repeat. The sign comes from an extra draw, so each kind
        // is tested on both sides of zero.
        std::mt19937_64 g(20250301);
        int differ = 0;
        for (int i = 0; i < 400000; ++i) {
            double v = random_value(g, i);
            if (g() & 1)
                v = -v;
            const QByteArray fast = number_text::from_double(v);
            const QByteArray slow = stream_text(v);
            // Every difference is counted, but only the first ten are logged, so a systematic
            // fault does not flood the output.
            if (fast != slow && ++differ <= 10)
                qWarning("%.17g: %s, the stream writes %s", v, fast.constData(), slow.constData());
        }
        QCOMPARE(differ, 0);
    }

    void integers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::newRow("one") << qint64(1);
        QTest::newRow("row 1048576") << qint64(1048576);
        QTest::newRow("negative") << qint64(-42);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
    }

    void integers()
    {
        QFETCH(qint64, value);
        // write_integer returns the end of what it wrote and no terminator is relied on. The
        // smallest qint64 is included because its magnitude does not fit in a qint64.
        char text[number_text::max_integer_length];
        const char* end = number_text::write_integer(text, value);
        QCOMPARE(QByteArray(text, end - text), QByteArray::number(value));
    }

    void rows_match_the_stream()
    {
        std::mt19937_64 g(7);
        // The lengths differ, which checks that append_rows stops at the shorter list just as
        // stream::rows does.
        const QList<double> x = random_list(g, 20000);
        const QList<double> y = random_list(g, 19000);
        QString text;
        QTextStream out(&text);
        stream::rows(out, x, y);
        out.flush();
        QByteArray fast;
        number_text::append_rows(fast, x, y);
        QCOMPARE(fast, text.toUtf8());
    }

    // Every layout of every technique, on long random records and on empty
    // ones, with a name that is not plain ASCII.
    void experiment_files_match_the_stream_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("points");
        // Three layouts, each with 5000 points and with none. The empty rows reach the potentio
        // branches that write no Duration line.
        for (const auto& [layout, name] : {std::pair{file_layout::one, "one"}, std::pair{file_layout::several, "several"},
                                           std::pair{file_layout::autosave, "autosave"}}) {
            QTest::addRow("%s, 5000 points", name) << int(layout) << 5000;
            QTest::addRow("%s, no points", name) << int(layout) << 0;
        }
    }

    void experiment_files_match_the_stream()
    {
        QFETCH(int, layout);
        QFETCH(int, points);
        const auto l = file_layout(layout);
        // The seed depends on the row, so each row gets different values that still repeat from
        // run to run.
        std::mt19937_64 g(points + layout);
        const QString date = QStringLiteral("2025-03-01 14:05:09");
        const QString item = QString::fromUtf8("Zelle \xc2\xb5 \xe2\x80\x94 1,2");

        eis_record e;
        e.bias = random_value(g, 4);
        e.amp = random_value(g, 2);
        e.frequency = random_list(g, points);
        e.z_magnitude = random_list(g, points);
        e.phase = random_list(g, points);
        // z_real and, below, current are longer than the other columns, which checks that the
        // formatter cuts to the shortest column as the reference does.
        e.z_real = random_list(g, points + 3);
        e.neg_z_imag = random_list(g, points);
        QCOMPARE(experiment_file_bytes(e, item, l, date), stream::eis(e, item, l, date));

        cv_record c;
        c.name = item;
        c.scan_rate = random_value(g, 3);
        c.potential = random_list(g, points);
        c.current = random_list(g, points + 1);
        c.filtered = random_list(g, points);
        QCOMPARE(experiment_file_bytes(c, l, date), stream::voltammetry(c, title_cv, l, date));

        dpv_record d;
        d.name = item;
        d.scan_rate = random_value(g, 5);
        d.potential = random_list(g, points);
        d.current = random_list(g, points);
        QCOMPARE(experiment_file_bytes(d, l, date), stream::voltammetry(d, title_dpv, l, date));

        ampero_record a;
        // Kind 0 allows any bit pattern, so bias can be NaN or infinite.
        a.bias = random_value(g, 0);
        for (int i = 0; i < points; ++i)
            a.time.append(i * 100.0);
        a.current = random_list(g, points);
        QCOMPARE(experiment_file_bytes(a, item, l, date), stream::ampero(a, item, l, date));

        potentio_record p;
        p.time = random_list(g, points);
        p.potential = random_list(g, points);
        // Both lia values are tried; the reference shows lia changes only the title, and only in
        // autosave.
        for (bool lia : {false, true})
            QCOMPARE(experiment_file_bytes(p, item, l, date, lia), stream::potentio(p, item, l, date, lia));
        // The QString form, encoded as UTF-8, must give the same bytes as the byte form.
        QCOMPARE(format_experiment(p, item, l, date).toUtf8(), stream::potentio(p, item, l, date, false));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_number_text)
#include "tst_number_text.moc"
