#include "store/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

bool replace_file(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    if (path.isEmpty())
        return false;
    // The replacement is a new regular file: a device or a pipe chosen as the
    // target would be swapped for one (and a folder cannot be), so refuse them.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode))
        return false;
    // Small writes only reach the buffer, and commit() still reports success
    // when that buffer could not be written out (Qt 6.4 on a full disk): so
    // flush first and give up on any error, which keeps the old file whole.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

bool write_text_file(const QString& path, const QString& text)
{
    return replace_file(path, text.toUtf8(), QIODevice::Text);
}

bool write_binary_file(const QString& path, const QByteArray& bytes)
{
    return replace_file(path, bytes, QIODevice::NotOpen);
}
