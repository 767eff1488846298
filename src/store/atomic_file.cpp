#include "store/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include <functional>

namespace {

// `fill` writes the new content into the open file and says whether all of
// it went in.
bool replace_file(const QString& path, QIODevice::OpenMode mode, const std::function<bool(QSaveFile&)>& fill)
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
    if (!fill(file) || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool replace_with_bytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    return replace_file(path, mode, [&bytes](QSaveFile& file) { return file.write(bytes) == bytes.size(); });
}

}  // namespace

bool write_text_file(const QString& path, const QString& text)
{
    return replace_with_bytes(path, text.toUtf8(), QIODevice::Text);
}

bool write_text_bytes(const QString& path, const QByteArray& utf8)
{
    return replace_with_bytes(path, utf8, QIODevice::Text);
}

bool write_binary_file(const QString& path, const QByteArray& bytes)
{
    return replace_with_bytes(path, bytes, QIODevice::NotOpen);
}

bool write_binary_file(const QString& path, QIODevice& source)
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
    });
}
