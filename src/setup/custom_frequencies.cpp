/*
 * Keeps the "Custom" frequency list as a text file of one number per line. text() and parse()
 * convert between a list and that text, and frequency_of() checks a single entry for both parse()
 * and the editor. read() fetches the file from read_path() through the file guard before parsing
 * it, while write() sends the text to path().
 */
#include "setup/custom_frequencies.h"

#include <QFile>
#include <QLocale>
#include <cmath>

#include "setup/settings_file.h"
#include "store/atomic_file.h"
#include "store/file_guard.h"

namespace custom_frequencies {

namespace {
const QString file_name = QStringLiteral("custom.ondvfreq");
}

QString path() { return settings_file::write_path_of(file_name); }

QString read_path() { return settings_file::read_path_of(file_name); }

QString text(const QList<double>& frequencies)
{
    QString out;
    // With 'g' and 9 significant digits, 12345.6789 is written as "12345.6789" and 0.5 as "0.5",
    // with no trailing zeros.
    for (double f : frequencies)
        out += QString::number(f, 'g', 9) + u'\n';
    return out;
}

std::optional<double> frequency_of(const QString& text)
{
    bool ok = false;
    // The C locale makes a file mean the same number whatever the user's locale; for example,
    // "1,5" is rejected rather than read as 1.5.
    const double f = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(f) || f <= 0.0)
        return std::nullopt;
    return f;
}

QList<double> parse(const QString& text)
{
    QList<double> frequencies;
    for (const QString& line : text.split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const std::optional<double> f = frequency_of(line);
        // A single bad line discards the whole list, so "10\nabc\n" gives an empty list, not [10].
        if (!f)
            return {};
        frequencies.append(*f);
    }
    return frequencies;
}

QList<double> read()
{
    const QString file = read_path();
    const file_guard::contents contents = file_guard::read(file, max_file_size);
    if (contents.refused != file_guard::refusal::none) {
        file_guard::log_refusal(QStringLiteral("custom frequency list"), file, contents.refused);
        return {};
    }
    return parse(QString::fromUtf8(contents.bytes));
}

bool write(const QList<double>& frequencies)
{
    return write_text_file(path(), text(frequencies));
}

}  // namespace custom_frequencies
