#include "store/xlsx_document.h"

#include <QDir>
#include <QFile>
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

xlsx_document::xlsx_document() : scratch_(QDir::tempPath() + QStringLiteral("/ondravela-XXXXXX"))
{
    if (!scratch_.isValid())
        return;
    // The library writes straight into the file it is given, so a failure part
    // way would leave a broken workbook where the old one was. It writes a
    // scratch copy instead, and only a complete workbook replaces the target.
    // Its row-by-row mode keeps each sheet's rows in a scratch file of its
    // own until the workbook is closed.
    const QByteArray path = QFile::encodeName(scratch_.filePath(QStringLiteral("workbook.xlsx")));
    scratch_path_ = QFile::encodeName(scratch_.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = scratch_path_.data();
    workbook_ = workbook_new_opt(path.constData(), &options);
}

xlsx_document::~xlsx_document()
{
    // Closing is the library's only way to free the workbook; the file it
    // writes goes with the scratch folder.
    if (workbook_)
        workbook_close(workbook_);
}

bool xlsx_document::accepts_sheet_name(const QString& name) const
{
    if (name.isEmpty() || name.size() > max_sheet_name_length || has_forbidden_character(name))
        return false;
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return false;
    // The spreadsheet program keeps this name for itself.
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        return false;
    for (const QString& taken : names_)
        if (taken.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

bool xlsx_document::add_sheet(const QString& name)
{
    if (!workbook_ || !accepts_sheet_name(name))
        return false;
    const QByteArray utf8 = name.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, utf8.constData());
    if (!sheet) {
        complete_ = false;
        return false;
    }
    sheet_ = sheet;
    last_row_ = 0;
    names_.append(name);
    return true;
}

bool xlsx_document::take_cell(int row, int column)
{
    if (!workbook_ || !sheet_ || row < 1 || row > max_rows || column < 1 || column > max_columns || row < last_row_)
        return false;
    last_row_ = row;
    return true;
}

bool xlsx_document::write(int row, int column, double value)
{
    if (!std::isfinite(value) || !take_cell(row, column))
        return false;
    if (worksheet_write_number(sheet_, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1), value,
                               nullptr)
        != LXW_NO_ERROR)
        complete_ = false;
    return true;
}

bool xlsx_document::write(int row, int column, const QString& text)
{
    if (text.size() > max_text_length || !take_cell(row, column))
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (worksheet_write_string(sheet_, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
                               utf8.constData(), nullptr)
        != LXW_NO_ERROR)
        complete_ = false;
    return true;
}

bool xlsx_document::finish()
{
    if (finished_)
        return complete_;
    if (!workbook_)
        return false;
    if (names_.isEmpty() && !workbook_add_worksheet(workbook_, nullptr))
        complete_ = false;
    // Closing writes the file and frees the workbook in every case.
    if (workbook_close(workbook_) != LXW_NO_ERROR)
        complete_ = false;
    workbook_ = nullptr;
    sheet_ = nullptr;
    finished_ = true;
    return complete_;
}

bool xlsx_document::save_as(const QString& file_name)
{
    if (file_name.isEmpty() || saved_ || !finish())
        return false;
    saved_ = true;
    QFile written(scratch_.filePath(QStringLiteral("workbook.xlsx")));
    if (!written.open(QIODevice::ReadOnly))
        return false;
    return write_binary_file(file_name, written);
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
