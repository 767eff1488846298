#pragma once
// How the program recognises the instrument's serial port, kept in one place.
//
// 1. The environment variable ONDRAVELA_PORT, when set and not empty, names
//    the instrument's port: a path (such as the emulator's) or a port name
//    ("ttyACM0"). The instrument is present while that port exists; no other
//    port is considered.
// 2. Otherwise the first USB serial port, in the order the system lists them,
//    whose USB identity matches the instrument table.
// A port without a USB identity (a plain /dev/ttyS*) is never taken by guess.

#include <QList>
#include <QSerialPort>
#include <QString>
#include <QtGlobal>

class QSerialPortInfo;

namespace port_rule {

inline constexpr char env_variable[] = "ONDRAVELA_PORT";

// One way the instrument shows itself on USB: a vendor and product id pair,
// or a text that its product description or manufacturer string contains.
struct usb_identity {
    bool by_ids = false;
    quint16 vendor_id = 0;
    quint16 product_id = 0;
    QString text;  // compared case-insensitively; used when by_ids is false
};

const QList<usb_identity>& instrument_table();

// The USB side of the rule for one listed port.
bool matches_instrument(const QSerialPortInfo& port);

// The port name to open, or an empty text when no instrument port is present.
// `override_value` is what ONDRAVELA_PORT holds; `ports` the system's list.
QString find_instrument_port(const QString& override_value, const QList<QSerialPortInfo>& ports);

// The same with the environment and the ports available now.
QString find_instrument_port();

// Whether find_instrument_port() lists the system's serial ports, which goes
// through udev; a port named by a path needs no list.
bool lists_ports();

// Whether an error of the open port means the instrument can no longer be
// reached (the device went away, the line broke, access was taken away).
// A timeout, the closing of a port that was not open and a setting the port
// does not support leave the line as it was.
bool link_lost_by(QSerialPort::SerialPortError error);

}  // namespace port_rule
