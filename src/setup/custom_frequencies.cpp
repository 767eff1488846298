#include "setup/custom_frequencies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

#include "setup/settings_file.h"
#include "store/experiment_file.h"

namespace custom_frequencies {

QString path()
{
    return QFileInfo(settings_file::path()).dir().filePath(QStringLiteral("custom.ondvfreq"));
}

QString text(const QList<double>& frequencies)
{
    QString out;
    for (double f : frequencies)
        out += QString::number(f, 'g', 9) + u'\n';
    return out;
}

QList<double> parse(const QString& text)
{
    const QLocale c = QLocale::c();
    QList<double> frequencies;
    for (const QString& line : text.split(u'\n')) {
        const QString value = line.trimmed();
        if (value.isEmpty())
            continue;
        bool ok = false;
        const double f = c.toDouble(value, &ok);
        if (!ok || !std::isfinite(f) || f <= 0.0)
            return {};
        frequencies.append(f);
    }
    return frequencies;
}

QList<double> read()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return parse(QString::fromUtf8(file.readAll()));
}

bool write(const QList<double>& frequencies)
{
    return write_text_file(path(), text(frequencies));
}

}  // namespace custom_frequencies
