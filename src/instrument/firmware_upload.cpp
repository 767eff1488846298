#include "instrument/firmware_upload.h"

QByteArray firmware_start_frame()
{
    QByteArray frame(firmware_frame_bytes, '\0');
    frame[0] = 0x01;
    frame[2] = 0x02;
    return frame;
}

QByteArray firmware_chunk(const QByteArray& image, int number)
{
    const qsizetype offset = qsizetype(firmware_frame_bytes) * (number - 1);
    QByteArray chunk;
    if (number >= 1 && offset < image.size())
        chunk = image.mid(offset, firmware_frame_bytes);
    if (chunk.size() < firmware_frame_bytes)
        chunk.append(QByteArray(firmware_frame_bytes - chunk.size(), char(0xFF)));
    return chunk;
}
