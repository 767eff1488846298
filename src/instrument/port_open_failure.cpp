/*
 * Turns a failed opening of the instrument's serial port into a cause and the text the user sees.
 * device_path gives the file that may_open checks; cause_of uses that check to split a permission
 * error into a port held elsewhere or a user without rights; message picks the text for the cause.
 */
#include "instrument/port_open_failure.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace port_open_failure {

QString device_path(const QString& port_name)
{
    // A name with any slash is used as it stands; "ttyACM0" becomes "/dev/ttyACM0".
    if (port_name.contains(QLatin1Char('/')))
        return port_name;
    return QStringLiteral("/dev/") + port_name;
}

bool may_open(const QString& device_path)
{
    // Checked with the effective identity, as the opening itself is, not
    // with the real one that access() uses.
    return faccessat(AT_FDCWD, QFile::encodeName(device_path).constData(), R_OK | W_OK, AT_EACCESS) == 0;
}

cause cause_of(QSerialPort::SerialPortError error, bool user_may_open)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return cause::not_found;
    case QSerialPort::PermissionError:
        // If this user may read and write the file, the refusal came from another holder, not from
        // the file's rights.
        return user_may_open ? cause::busy : cause::permission;
    default:
        return cause::other;
    }
}

QString message(const QString& device_path, cause why, const QString& system_text)
{
    switch (why) {
    case cause::permission:
        return QStringLiteral(
                   "The instrument is on the port %1, but your user may not open it (%2).\n\n"
                   "The program's package installs a rule that gives the logged-in user the instrument's port: "
                   "once it is installed, unplug the instrument and plug it in again. Or add your user to the "
                   "group \"dialout\" (sudo adduser $USER dialout), then log out and log in again.")
            .arg(device_path, system_text);
    case cause::busy:
        return QStringLiteral("The instrument is on the port %1, but another program holds it (%2). Close that "
                              "program, then unplug the instrument and plug it in again.")
            .arg(device_path, system_text);
    case cause::not_found:
        return QStringLiteral("The instrument's port %1 went away before it could be opened (%2). Plug the "
                              "instrument in again.")
            .arg(device_path, system_text);
    case cause::other:
        break;
    }
    // Reached for cause::other, and for any value the switch does not name.
    return QStringLiteral("The instrument is on the port %1, but the port could not be opened (%2). Unplug the "
                          "instrument and plug it in again.")
        .arg(device_path, system_text);
}

}  // namespace port_open_failure
