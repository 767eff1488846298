#pragma once
// The frames of a firmware upload to the instrument's boot loader.

#include <QByteArray>

inline constexpr int firmware_frame_bytes = 64;
inline constexpr int firmware_chunk_count = 672;  // 672 x 64 = 43008 bytes of image

// The 64-byte frame that opens an upload: 0x01, 0x00, 0x02, then zeros.
QByteArray firmware_start_frame();

// Chunk `number` (1 to 672): the image bytes from 64 x (number - 1), filled
// up to 64 bytes with 0xFF past the end of the image.
QByteArray firmware_chunk(const QByteArray& image, int number);
