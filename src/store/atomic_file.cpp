#include "store/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include <functional>

namespace {

bool failed(QString* failure, const QString& reason)
{
    if (failure)
        *failure = reason;
    return false;
}

// The file's own error text; one of ours where the system gave none.
QString reason_of(const QSaveFile& file)
{
    const QString reason = file.errorString();
    return reason.isEmpty() || file.error() == QFileDevice::NoError ? QStringLiteral("The file could not be written.")
                                                                    : reason;
}

// `fill` writes the new content into the open file and says whether all of
// it went in.
bool replace_file(const QString& path, QIODevice::OpenMode mode, const std::function<bool(QSaveFile&)>& fill,
                  QString* failure)
{
    if (path.isEmpty())
        return failed(failure, QStringLiteral("No file name was given."));
    // The replacement is a new regular file: a device or a pipe chosen as the
    // target would be swapped for one (and a folder cannot be), so refuse them.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return failed(failure, target.isDir() ? QStringLiteral("A folder has that name.")
                                              : QStringLiteral("That name is no regular file (a device or a pipe)."));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode))
        return failed(failure, reason_of(file));
    // Small writes only reach the buffer, and commit() still reports success
    // when that buffer could not be written out (Qt 6.4 on a full disk): so
    // flush first and give up on any error, which keeps the old file whole.
    if (!fill(file) || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = reason_of(file);
        file.cancelWriting();
        return failed(failure, reason);
    }
    if (!file.commit())
        return failed(failure, reason_of(file));
    return true;
}

bool replace_with_bytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode, QString* failure)
{
    return replace_file(
        path, mode, [&bytes](QSaveFile& file) { return file.write(bytes) == bytes.size(); }, failure);
}

}  // namespace

bool write_text_file(const QString& path, const QString& text, QString* failure)
{
    return replace_with_bytes(path, text.toUtf8(), QIODevice::Text, failure);
}

bool write_text_bytes(const QString& path, const QByteArray& utf8, QString* failure)
{
    return replace_with_bytes(path, utf8, QIODevice::Text, failure);
}

bool write_binary_file(const QString& path, const QByteArray& bytes, QString* failure)
{
    return replace_with_bytes(path, bytes, QIODevice::NotOpen, failure);
}

bool write_binary_file(const QString& path, QIODevice& source, QString* failure)
{
    return replace_file(path, QIODevice::NotOpen, [&source](QSaveFile& file) {
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = source.read(block.data(), block.size());
            if (got < 0)
                return false;
            if (got == 0)
                return source.atEnd();
            if (file.write(block.constData(), got) != got)
                return false;
        }
    }, failure);
}
