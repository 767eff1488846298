#include <QtTest>

#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include "instrument/port_rule.h"

// The one rule by which the program recognises the instrument's port.
class tst_port_rule : public QObject {
    Q_OBJECT
private slots:
    void named_path_is_present_while_it_exists();
    void named_path_through_a_dangling_link_is_absent();
    void named_port_name_is_looked_up_in_dev();
    void named_port_excludes_every_other_port();
    void without_a_name_plain_ports_are_never_taken();
    void environment_variable_is_the_named_port();
};

void tst_port_rule::named_path_is_present_while_it_exists()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyVQX0");
    QCOMPARE(port_rule::find_instrument_port(path, {}), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(port_rule::find_instrument_port(path, {}), path);
    QCOMPARE(port_rule::find_instrument_port("  " + path + "\n", {}), path);
    QVERIFY(QFile::remove(path));
    QCOMPARE(port_rule::find_instrument_port(path, {}), QString());
}

void tst_port_rule::named_path_through_a_dangling_link_is_absent()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("pts");
    const QString link = dir.filePath("ttyVQX0");
    QVERIFY(QFile::link(target, link));
    QCOMPARE(port_rule::find_instrument_port(link, {}), QString());
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(port_rule::find_instrument_port(link, {}), link);
}

void tst_port_rule::named_port_name_is_looked_up_in_dev()
{
    // /dev/null stands in for a device node that exists.
    QCOMPARE(port_rule::find_instrument_port("null", {}), QString("null"));
    QCOMPARE(port_rule::find_instrument_port("ttyNoSuchPort42", {}), QString());
}

void tst_port_rule::named_port_excludes_every_other_port()
{
    // With a name given, the listed ports are not searched, even when one exists.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QCOMPARE(port_rule::find_instrument_port("/nonexistent/ttyVQX0", ports), QString());
}

void tst_port_rule::without_a_name_plain_ports_are_never_taken()
{
    QCOMPARE(port_rule::find_instrument_port(QString(), {}), QString());
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        if (!port.hasVendorIdentifier())
            QVERIFY2(!port_rule::matches_instrument(port), qPrintable(port.portName()));
    }
    const QString found = port_rule::find_instrument_port(QString(), ports);
    QVERIFY2(!found.startsWith("ttyS"), qPrintable(found));
    // A port built from a bare name has no USB identity.
    QVERIFY(!port_rule::matches_instrument(QSerialPortInfo("ttyS0")));
}

void tst_port_rule::environment_variable_is_the_named_port()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyVQX0");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv(port_rule::env_variable, path.toLocal8Bit());
    QCOMPARE(port_rule::find_instrument_port(), path);
    QVERIFY(QFile::remove(path));
    QCOMPARE(port_rule::find_instrument_port(), QString());
    qunsetenv(port_rule::env_variable);
}

QTEST_GUILESS_MAIN(tst_port_rule)
#include "tst_port_rule.moc"
