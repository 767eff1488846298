#include <QtTest>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include <algorithm>

#include "common/test_main.h"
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
    void installed_udev_rule_grants_the_ports_the_program_takes_data();
    void installed_udev_rule_grants_the_ports_the_program_takes();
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

namespace {

// The USB attribute globs of the installed udev rule's lines that give the
// port to the logged-in user, by attribute ("product", "manufacturer").
QMultiHash<QString, QRegularExpression> udev_rule_globs()
{
    QMultiHash<QString, QRegularExpression> globs;
    // The rule lives with the package's files, two folders above this
    // program's data folder (which need not exist).
    QFile file(QDir::cleanPath(QStringLiteral(ONDV_TEST_DATA_DIR "/../../../packaging/70-ondravela-studio.rules")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return globs;
    static const QRegularExpression attribute(QStringLiteral("ATTRS\\{(\\w+)\\}==\"([^\"]*)\""));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1String("TAG+=\"uaccess\"")))
            continue;
        for (const QRegularExpressionMatch& m : attribute.globalMatch(line)) {
            // udev compares the whole value with the glob.
            globs.insert(m.captured(1),
                         QRegularExpression(QRegularExpression::wildcardToRegularExpression(m.captured(2))));
        }
    }
    return globs;
}

bool program_takes(const QString& product, const QString& manufacturer)
{
    for (const port_rule::usb_identity& id : port_rule::instrument_table()) {
        if (!id.by_ids && (product.contains(id.text, Qt::CaseInsensitive)
                           || manufacturer.contains(id.text, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

}  // namespace

void tst_port_rule::installed_udev_rule_grants_the_ports_the_program_takes_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("manufacturer");
    QTest::newRow("model in the product") << "VQX-Core" << "FTDI";
    QTest::newRow("model, lower case") << "vqx-lite serial" << "";
    QTest::newRow("maker in the manufacturer") << "USB Serial" << "Ondravela Instruments";
    QTest::newRow("maker, upper case") << "CDC ACM" << "ONDRAVELA";
    QTest::newRow("maker in the product") << "Ondravela potentiostat" << "";
    QTest::newRow("model in the manufacturer") << "" << "VQX";
    QTest::newRow("another adapter") << "FT232R USB UART" << "FTDI";
    QTest::newRow("a near name") << "VQ-X" << "Ondra Vela";
}

// The installed rule gives the user exactly the ports the program takes: a
// port it takes but the user may not open is what the rule is there to
// spare, and a port the rule gives but the program never takes is another
// device handed to the user.
void tst_port_rule::installed_udev_rule_grants_the_ports_the_program_takes()
{
    QFETCH(QString, product);
    QFETCH(QString, manufacturer);
    const QMultiHash<QString, QRegularExpression> globs = udev_rule_globs();
    QVERIFY2(!globs.isEmpty(), "the udev rule has no uaccess line");
    const auto granted = [&](const QString& attribute, const QString& value) {
        const QList<QRegularExpression> patterns = globs.values(attribute);
        return !value.isEmpty() && std::any_of(patterns.begin(), patterns.end(), [&](const QRegularExpression& p) {
                   return p.match(value).hasMatch();
               });
    };
    const bool rule_grants =
        granted(QStringLiteral("product"), product) || granted(QStringLiteral("manufacturer"), manufacturer);
    QCOMPARE(rule_grants, program_takes(product, manufacturer));
}

ONDV_TEST_GUILESS_MAIN(tst_port_rule)
#include "tst_port_rule.moc"
