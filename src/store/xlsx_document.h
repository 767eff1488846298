#pragma once
// A small workbook that is filled in memory and written as an .xlsx file in
// one go: sheets added by name, cells written by row and column (counted
// from 1) as numbers or texts, and the whole saved under a file name.

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <utility>

class xlsx_document {
public:
    // Adds a sheet and makes it the one that later writes go to. False (and
    // nothing added) when the workbook format does not accept the name: empty,
    // longer than 31 characters, holding one of []:*?/\, starting or ending
    // with an apostrophe, or already used (case-insensitively).
    bool add_sheet(const QString& name);

    // Writes into the current sheet; false when there is no sheet or the cell
    // lies outside the sheet. A number that is not finite cannot be stored in
    // the format: its cell is left empty and the write reports false.
    bool write(int row, int column, double value);
    bool write(int row, int column, const QString& text);

    // Writes the workbook to the file; false when it could not be written
    // completely, and the file then keeps what it held before. A workbook
    // without sheets gets one empty sheet.
    bool save_as(const QString& file_name) const;

    QStringList sheet_names() const;

    // Whether the format accepts the name for a new sheet of this workbook.
    bool accepts_sheet_name(const QString& name) const;

    static constexpr int max_sheet_name_length = 31;
    static constexpr int max_rows = 1048576;
    static constexpr int max_columns = 16384;
    static constexpr int max_text_length = 32767;

private:
    using cell_key = std::pair<int, int>;
    struct sheet {
        QString name;
        QMap<cell_key, QVariant> cells;  // double or QString
    };
    bool write_cell(int row, int column, const QVariant& value);

    QList<sheet> sheets_;
};

// A name the workbook accepts for a new sheet, made from `wanted`: forbidden
// characters become '_', the name is cut to 31 characters, an empty name
// becomes "Sheet", and a name already used gets " (2)", " (3)", ... (cutting
// the name further to keep the limit).
QString acceptable_sheet_name(const xlsx_document& document, const QString& wanted);
