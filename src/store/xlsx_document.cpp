#include "store/xlsx_document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cmath>

#include "store/atomic_file.h"

#include <xlsxwriter.h>

namespace {

bool has_forbidden_character(const QString& name)
{
    for (const QChar c : name)
        if (QStringView(u"[]:*?/\\").contains(c))
            return true;
    return false;
}

// Cuts a text to at most `length` UTF-16 units without splitting a surrogate pair.
QString cut(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

}  // namespace

bool xlsx_document::accepts_sheet_name(const QString& name) const
{
    if (name.isEmpty() || name.size() > max_sheet_name_length || has_forbidden_character(name))
        return false;
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return false;
    // The spreadsheet program keeps this name for itself.
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        return false;
    for (const sheet& s : sheets_)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

bool xlsx_document::add_sheet(const QString& name)
{
    if (!accepts_sheet_name(name))
        return false;
    sheets_.append(sheet{name, {}});
    return true;
}

QStringList xlsx_document::sheet_names() const
{
    QStringList names;
    for (const sheet& s : sheets_)
        names.append(s.name);
    return names;
}

bool xlsx_document::write_cell(int row, int column, const QVariant& value)
{
    if (sheets_.isEmpty() || row < 1 || row > max_rows || column < 1 || column > max_columns)
        return false;
    sheets_.last().cells.insert(cell_key{row, column}, value);
    return true;
}

bool xlsx_document::write(int row, int column, double value)
{
    if (!std::isfinite(value))
        return false;
    return write_cell(row, column, QVariant(value));
}

bool xlsx_document::write(int row, int column, const QString& text)
{
    if (text.size() > max_text_length)
        return false;
    return write_cell(row, column, QVariant(text));
}

bool xlsx_document::save_as(const QString& file_name) const
{
    if (file_name.isEmpty())
        return false;
    // The library writes straight into the file it is given, so a failure part
    // way would leave a broken workbook where the old one was. It writes a
    // scratch copy instead, and only a complete workbook replaces the target.
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/ondravela-XXXXXX.xlsx"));
    if (!scratch.open())
        return false;
    scratch.close();
    const QByteArray path = QFile::encodeName(scratch.fileName());
    lxw_workbook* workbook = workbook_new(path.constData());
    if (!workbook)
        return false;
    bool complete = true;
    if (sheets_.isEmpty() && !workbook_add_worksheet(workbook, nullptr))
        complete = false;
    for (const sheet& s : sheets_) {
        const QByteArray name = s.name.toUtf8();
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, name.constData());
        if (!worksheet) {
            complete = false;
            break;
        }
        for (auto it = s.cells.cbegin(); it != s.cells.cend(); ++it) {
            const auto row = static_cast<lxw_row_t>(it.key().first - 1);
            const auto column = static_cast<lxw_col_t>(it.key().second - 1);
            lxw_error error = LXW_NO_ERROR;
            if (it.value().typeId() == QMetaType::QString) {
                const QByteArray text = it.value().toString().toUtf8();
                error = worksheet_write_string(worksheet, row, column, text.constData(), nullptr);
            } else {
                error = worksheet_write_number(worksheet, row, column, it.value().toDouble(), nullptr);
            }
            if (error != LXW_NO_ERROR)
                complete = false;
        }
    }
    // Closing writes the file and frees the workbook in every case.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        complete = false;
    if (!complete || !scratch.open())
        return false;
    const QByteArray bytes = scratch.readAll();
    return scratch.error() == QFileDevice::NoError && write_binary_file(file_name, bytes);
}

QString acceptable_sheet_name(const xlsx_document& document, const QString& wanted)
{
    QString base;
    base.reserve(wanted.size());
    for (const QChar c : wanted)
        base.append(QStringView(u"[]:*?/\\").contains(c) || c.category() == QChar::Other_Control ? QChar(u'_') : c);
    // Apostrophes may stand inside a name only.
    if (base.startsWith(u'\''))
        base[0] = u'_';
    base = cut(base, xlsx_document::max_sheet_name_length);
    if (base.endsWith(u'\''))
        base[base.size() - 1] = u'_';
    if (base.trimmed().isEmpty())
        base = QStringLiteral("Sheet");
    if (document.accepts_sheet_name(base))
        return base;
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString name = cut(base, xlsx_document::max_sheet_name_length - suffix.size()) + suffix;
        if (document.accepts_sheet_name(name))
            return name;
    }
}
