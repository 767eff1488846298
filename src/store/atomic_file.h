#pragma once
// The one way the program writes a file of its own (experiments, autosave
// copies, plot settings, protocols, the settings file, Excel workbooks): the
// new content goes to a temporary file beside the target, which replaces the
// target only once every byte is on disk. A failure part way (a full disk, a
// folder that went away) leaves the old file as it was.

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Replaces the file at `path` with `text` (UTF-8, text mode: CR LF on
// Windows). False when the file could not be written completely; the caller
// must then not take the content as saved. `failure`, when given, then
// receives the reason as the user reads it (the operating system's, such as
// "No space left on device" or "File name too long").
bool write_text_file(const QString& path, const QString& text, QString* failure = nullptr);

// The same for a text already encoded as UTF-8.
bool write_text_bytes(const QString& path, const QByteArray& utf8, QString* failure = nullptr);

// The same for bytes that are written as they are.
bool write_binary_file(const QString& path, const QByteArray& bytes, QString* failure = nullptr);

// The same for the bytes of `source`, read to its end a block at a time,
// so that a large file never has to be held in memory.
bool write_binary_file(const QString& path, QIODevice& source, QString* failure = nullptr);
