#include "instrument/port_rule.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace port_rule {

const QList<usb_identity>& instrument_table()
{
    // The instrument's USB device reports its model family in the product
    // string and the maker in the manufacturer string. Known vendor and
    // product id pairs go here as {true, vid, pid, {}}.
    static const QList<usb_identity> table = {
        {false, 0, 0, QStringLiteral("VQX")},
        {false, 0, 0, QStringLiteral("Ondravela")},
    };
    return table;
}

bool matches_instrument(const QSerialPortInfo& port)
{
    // Only USB ports carry a vendor identifier; an on-board UART never does.
    if (!port.hasVendorIdentifier() || !port.hasProductIdentifier())
        return false;
    for (const usb_identity& id : instrument_table()) {
        if (id.by_ids) {
            if (port.vendorIdentifier() == id.vendor_id && port.productIdentifier() == id.product_id)
                return true;
        } else if (!id.text.isEmpty()
                   && (port.description().contains(id.text, Qt::CaseInsensitive)
                       || port.manufacturer().contains(id.text, Qt::CaseInsensitive))) {
            return true;
        }
    }
    return false;
}

static bool named_port_present(const QString& name, const QList<QSerialPortInfo>& ports)
{
    if (name.contains(QLatin1Char('/')))
        return QFileInfo::exists(name);  // follows links: a dangling link is absent
    for (const QSerialPortInfo& port : ports) {
        if (port.portName() == name)
            return true;
    }
    return QFileInfo::exists(QStringLiteral("/dev/") + name);
}

QString find_instrument_port(const QString& override_value, const QList<QSerialPortInfo>& ports)
{
    const QString named = override_value.trimmed();
    if (!named.isEmpty())
        return named_port_present(named, ports) ? named : QString();
    for (const QSerialPortInfo& port : ports) {
        if (matches_instrument(port))
            return port.portName();
    }
    return {};
}

bool lists_ports()
{
    return !qEnvironmentVariable(env_variable).trimmed().contains(QLatin1Char('/'));
}

QString find_instrument_port()
{
    const QString named = qEnvironmentVariable(env_variable);
    if (!lists_ports())
        return find_instrument_port(named, {});
    return find_instrument_port(named, QSerialPortInfo::availablePorts());
}

bool link_lost_by(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
    case QSerialPort::UnsupportedOperationError:
        return false;
    default:
        return true;
    }
}

}  // namespace port_rule
