#pragma once
// A workbook written as it is filled: sheets added by name, cells written by
// row and column (counted from 1) as numbers or texts, and the whole saved
// under a file name. The cells go to the file row by row (the library's
// constant-memory mode), so the memory it takes does not grow with the
// number of rows; in exchange the rows of a sheet are written in order, top
// to bottom, and a sheet is done once the next is added.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct lxw_workbook;
struct lxw_worksheet;

class xlsx_document {
public:
    xlsx_document();
    // An unsaved workbook goes with its scratch files.
    ~xlsx_document();
    xlsx_document(const xlsx_document&) = delete;
    xlsx_document& operator=(const xlsx_document&) = delete;

    // Adds a sheet and makes it the one that later writes go to. False (and
    // nothing added) when the workbook format does not accept the name: empty,
    // longer than 31 characters, holding one of []:*?/\, starting or ending
    // with an apostrophe, or already used (case-insensitively).
    bool add_sheet(const QString& name);

    // Writes into the current sheet; false when there is no sheet, the cell
    // lies outside the sheet, or its row lies above the last row written
    // (that row has gone to the file). A number that is not finite cannot be
    // stored in the format: its cell is left empty and the write reports
    // false.
    bool write(int row, int column, double value);
    bool write(int row, int column, const QString& text);

    // Finishes the workbook in its scratch folder (the library compresses
    // its parts then, the longest step of a large workbook); false when it
    // could not be finished. A workbook without sheets gets one empty sheet.
    // Later writes report false.
    bool finish();

    // Writes the workbook to the file, finishing it first if need be; false
    // when it could not be written completely, and the file then keeps what
    // it held before. Later writes and saves report false.
    bool save_as(const QString& file_name);

    // Whether the format accepts the name for a new sheet of this workbook.
    bool accepts_sheet_name(const QString& name) const;

    static constexpr int max_sheet_name_length = 31;
    static constexpr int max_rows = 1048576;
    static constexpr int max_columns = 16384;
    static constexpr int max_text_length = 32767;

private:
    // Whether a cell may be written now; notes its row as the sheet's last.
    bool take_cell(int row, int column);

    QTemporaryDir scratch_;           // the workbook before it replaces the target
    QByteArray scratch_path_;         // its folder, where the library keeps each sheet's rows
    lxw_workbook* workbook_ = nullptr;  // null once closed, or when it could not be made
    lxw_worksheet* sheet_ = nullptr;  // the current sheet
    int last_row_ = 0;                // last row written in the current sheet
    bool complete_ = true;            // every write the library was given went in
    bool finished_ = false;           // the scratch workbook is written
    bool saved_ = false;
    QStringList names_;
};

// A name the workbook accepts for a new sheet, made from `wanted`: forbidden
// characters become '_', the name is cut to 31 characters, an empty name
// becomes "Sheet", and a name already used gets " (2)", " (3)", ... (cutting
// the name further to keep the limit).
QString acceptable_sheet_name(const xlsx_document& document, const QString& wanted);
