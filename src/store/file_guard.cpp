/*
 * Decides whether a path may be read as an experiment file, then reads it or opens it; a refusal
 * value stands in for the result when it may not be. check inspects the path by name, and
 * open_checked then opens it and, on Unix, inspects the open descriptor again. read loads at most
 * max_bytes into memory, while open hands over an open QFile with no size limit. is_reported,
 * reason, message and report turn a refusal into user text; log_refusal writes it to debug output.
 */
#include "store/file_guard.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include "widgets/dialogs.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace file_guard {

refusal check(const QString& path, qint64 max_bytes)
{
    // An empty path is treated as missing.
    if (path.isEmpty())
        return refusal::missing;
    const QFileInfo info(path);  // follows links: a link to a device is the device
    if (!info.exists())
        return refusal::missing;
    if (!info.isFile())
        return refusal::not_regular;
    // Size is tested only after isFile, since it means little for a folder or a device.
    if (info.size() > max_bytes)
        return refusal::too_large;
    return refusal::none;
}

namespace {

// Opens the file checked a moment ago. Should it have been swapped for a
// pipe since, opening without waiting and checking the open file again keeps
// the refusal.
refusal open_checked(QFile& file, const QString& path, qint64 max_bytes)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK makes the open of a pipe with no writer return at once instead of waiting, and
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refusal::unreadable;
    struct stat st;
    // fstat looks at what was actually opened, not at what the path names now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refusal::not_regular;
    }
    if (st.st_size > max_bytes) {
        ::close(fd);
        return refusal::too_large;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK makes later reads behave as ordinary blocking reads. If F_GETFL fails,
    // the flags are left as they are.
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle, QFile closes the descriptor once open succeeds; only on failure must
    // it be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refusal::unreadable;
    }
#else
    // Here only the path checks made by check() apply.
    Q_UNUSED(max_bytes);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return refusal::unreadable;
#endif
    return refusal::none;
}

}  // namespace

contents read(const QString& path, qint64 max_bytes)
{
    contents result;
    result.refused = check(path, max_bytes);
    if (result.refused != refusal::none)
        return result;
    QFile file;
    result.refused = open_checked(file, path, max_bytes);
    if (result.refused != refusal::none)
        return result;
    // Read in pieces up to one byte beyond the limit, which tells a file
    // that grew past it while it was read.
    QByteArray bytes;
    bytes.reserve(qMin(file.size(), max_bytes));
    char piece[64 * 1024];
    while (bytes.size() <= max_bytes) {
        // With max_bytes 100 and 90 bytes held, it asks for min(65536, 11) = 11 bytes; getting all
        // 11 makes 101 > 100, so the loop ends and the file is refused as too large.
        const qint64 got = file.read(piece, qMin<qint64>(sizeof piece, max_bytes + 1 - bytes.size()));
        if (got < 0) {
            result.refused = refusal::unreadable;
            return result;
        }
        // A read of 0 bytes is the end of the file.
        if (got == 0)
            break;
        bytes.append(piece, got);
    }
    // A file of exactly max_bytes is accepted: the last request asks for one more byte and gets 0.
    if (bytes.size() > max_bytes)
        result.refused = refusal::too_large;
    else
        result.bytes = std::move(bytes);
    return result;
}

refusal open(QFile& file, const QString& path)
{
    // With no limit, open never refuses for size; size matters only to read.
    const qint64 no_limit = std::numeric_limits<qint64>::max();
    const refusal checked = check(path, no_limit);
    return checked != refusal::none ? checked : open_checked(file, path, no_limit);
}

bool is_reported(refusal r)
{
    // none, missing and unreadable give no message, so report shows nothing for them.
    return r == refusal::not_regular || r == refusal::too_large || r == refusal::no_memory;
}

QString reason(refusal r, qint64 max_bytes)
{
    switch (r) {
    case refusal::none: return {};
    case refusal::missing: return QStringLiteral("The file does not exist.");
    case refusal::not_regular:
        return QStringLiteral("It is not a regular file (a pipe, a device or a folder cannot be read).");
    case refusal::too_large:
        return QStringLiteral("It is larger than such a file can be (at most %1 bytes).").arg(max_bytes);
    case refusal::unreadable: return QStringLiteral("The file cannot be read.");
    case refusal::no_memory: return QStringLiteral("There is not enough memory to hold what it contains.");
    }
    return {};
}

QString message(const QString& head, const QString& path, refusal r, qint64 max_bytes)
{
    if (!is_reported(r))
        return {};
    return head + u'\n' + path + u'\n' + reason(r, max_bytes);
}

void report(QWidget* parent, const QString& head, const QString& path, refusal r, qint64 max_bytes)
{
    const QString text = message(head, path, r, max_bytes);
    if (!text.isEmpty())
        dialogs::critical(parent, QStringLiteral("Error"), text);
}

void log_refusal(const QString& what, const QString& path, refusal r)
{
    if (r == refusal::none || r == refusal::missing)
        return;
    // The table is indexed by the enum's integer value, so its order must follow the declaration
    // of refusal.
    static const char* const names[] = {"none",      "missing",    "not a regular file",
                                                 "too large", "unreadable", "not enough memory"};
    qDebug().noquote() << what << "not read:" << path << "-" << names[static_cast<int>(r)];
}

}  // namespace file_guard
