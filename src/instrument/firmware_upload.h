#pragma once
// The frames of a firmware upload to the instrument's boot loader, and the
// reading of the image file it sends.

#include <QByteArray>
#include <QString>

inline constexpr int firmware_frame_bytes = 64;
inline constexpr int firmware_chunk_count = 672;  // 672 x 64 = 43008 bytes of image
// The largest image an upload carries; a longer file is no image for this
// instrument.
inline constexpr qint64 firmware_image_bytes = qint64(firmware_frame_bytes) * firmware_chunk_count;

// The 64-byte frame that opens an upload: 0x01, 0x00, 0x02, then zeros.
QByteArray firmware_start_frame();

// Chunk `number` (1 to 672): the image bytes from 64 x (number - 1), filled
// up to 64 bytes with 0xFF past the end of the image.
QByteArray firmware_chunk(const QByteArray& image, int number);

// A firmware file as read for an upload: its bytes, or the text of the
// "Error" box that refuses it.
struct firmware_file {
    QByteArray image;
    QString refusal;  // empty when the image may be sent
};

// Reads the image at `path`. Refused, with nothing read beyond the limit:
// what is not a regular file (a pipe would hold the window in open(), a
// device would fill memory), an empty file and a file longer than the
// upload carries. An instrument given a wrong image may not start again, so
// none of them may reach it.
firmware_file read_firmware_file(const QString& path);

// Why a regular file of `size` bytes is no image: its size and the largest
// accepted; empty for 1 to firmware_image_bytes bytes.
QString firmware_size_refusal(qint64 size);
