/*
 * Builds the frames of a firmware upload and reads the image file with its size limit checked.
 * firmware_start_frame opens the upload, firmware_chunk cuts the image into 64-byte pieces padded
 * with 0xFF, and read_firmware_file turns each file_guard refusal, or an empty read, into the text
 * shown to the user.
 */
#include "instrument/firmware_upload.h"

#include <QFileInfo>

#include "store/file_guard.h"

QByteArray firmware_start_frame()
{
    QByteArray frame(firmware_frame_bytes, '\0');
    frame[0] = 0x01;
    frame[2] = 0x02;
    return frame;
}

QByteArray firmware_chunk(const QByteArray& image, int number)
{
    // Chunk 3 starts at offset 128. A number below 1, or an offset at or past the image end, gives
    // 64 bytes of 0xFF.
    const qsizetype offset = qsizetype(firmware_frame_bytes) * (number - 1);
    QByteArray chunk;
    if (number >= 1 && offset < image.size())
        chunk = image.mid(offset, firmware_frame_bytes);
    if (chunk.size() < firmware_frame_bytes)
        chunk.append(QByteArray(firmware_frame_bytes - chunk.size(), char(0xFF)));
    return chunk;
}

QString firmware_size_refusal(qint64 size)
{
    if (size == 0)
        return QStringLiteral("Can't use the file as firmware: it is empty (0 bytes). A firmware image has 1 to %1 bytes.")
            .arg(firmware_image_bytes);
    if (size > firmware_image_bytes)
        return QStringLiteral("Can't use the file as firmware: it has %1 bytes. A firmware image has at most %2 bytes.")
            .arg(size)
            .arg(firmware_image_bytes);
    return {};
}

firmware_file read_firmware_file(const QString& path)
{
    file_guard::contents contents = file_guard::read(path, firmware_image_bytes);
    switch (contents.refused) {
    case file_guard::refusal::none:
        if (contents.bytes.isEmpty())
            return {{}, firmware_size_refusal(0)};
        return {std::move(contents.bytes), {}};
    case file_guard::refusal::too_large:
        // Said with the size it has now: it may have grown while it was read.
        return {{}, firmware_size_refusal(qMax(QFileInfo(path).size(), firmware_image_bytes + 1))};
    case file_guard::refusal::missing:
    case file_guard::refusal::not_regular:
    case file_guard::refusal::unreadable:
    case file_guard::refusal::no_memory:
        break;
    }
    return {{}, QStringLiteral("Can't open the file: ") + file_guard::reason(contents.refused, firmware_image_bytes)};
}
