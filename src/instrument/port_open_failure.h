#pragma once
// Why the instrument's port could not be opened, and what the user is told.
//
// On Linux a USB serial port belongs to root and the group "dialout"; a new
// desktop user is in neither, and the first thing most users of a serial
// instrument meet is a port they may not open. The program says so, with the
// fix, once each time it finds the instrument, and tries again when the
// instrument next arrives.

#include <QSerialPort>
#include <QString>

namespace port_open_failure {

enum class cause {
    permission,  // the user may not read and write the device
    busy,        // another program holds the port
    not_found,   // the device went away between the search and the opening
    other,       // any other refusal of the system
};

// The device file of a port name as the search returns it: a path stays as
// it is, a bare name ("ttyACM0") lives in /dev.
QString device_path(const QString& port_name);

// Whether this process may open the device file for reading and writing,
// judged with the identity the system checks an opening against.
bool may_open(const QString& device_path);

// The cause of a failed opening. The serial port reports a device held by
// another program (its lock, or an exclusive opening) as a permission error
// too; what tells the two apart is whether the user may open the file at all.
cause cause_of(QSerialPort::SerialPortError error, bool user_may_open);

// The message box's text for a port that could not be opened. `system_text`
// is the port's own error text, shown as the detail.
QString message(const QString& device_path, cause why, const QString& system_text);

}  // namespace port_open_failure
