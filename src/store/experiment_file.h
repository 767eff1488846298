#pragma once
// The experiment file (".ondv"): comma-separated text with a device line, the
// technique title, a "Date," line, the name line, parameter lines, an empty
// line, a column header and one row per stored point. Three writers use it
// with small differences in fixed texts: the save of one experiment, the save
// of several, and the autosave copy after a run. These functions only format;
// writing to disk goes through write_text_file or write_text_bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include "store/atomic_file.h"
#include "store/records.h"
#include "store/techniques.h"

// Technique titles (line 2), as the technique catalogue has them. "LIA" is
// written by the autosave only.
inline const QString title_eis = QLatin1StringView(technique_of(technique_id::eis).file_title);
inline const QString title_cv = QLatin1StringView(technique_of(technique_id::cv).file_title);
inline const QString title_dpv = QLatin1StringView(technique_of(technique_id::dpv).file_title);
inline const QString title_ampero = QLatin1StringView(technique_of(technique_id::ampero).file_title);
inline const QString title_potentio = QLatin1StringView(technique_of(technique_id::potentio).file_title);
inline const QString title_lia = QLatin1StringView(technique_of(technique_id::lia).file_title);

// Which writer a file is for.
enum class file_layout { one, several, autosave };

// Format of the date texts of records and date lines.
inline const QString date_format = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The local time now as a date text; the date line holds the moment of writing.
QString current_date_text();

// A name as it can stand on one line: a line break inside it would shift
// every later line of the file, so CR and LF become blanks.
QString name_line_text(const QString& name);

// The whole text of one experiment's file, as the UTF-8 bytes that go into
// it. `date` is the text of the date line (the moment of writing). EIS,
// amperometry and potentiometry files carry the tree item's text on their
// name line, CV and DPV files the record's own name. `lia` asks for the LIA
// title and kind, which only the autosave writes; the save commands write an
// LIA record as potentiometry. They read the record's values only, never its
// curves or item, so they may run on a copy of the record on another thread.
QByteArray experiment_file_bytes(const eis_record& record, const QString& item_text, file_layout layout,
                                 const QString& date);
QByteArray experiment_file_bytes(const cv_record& record, file_layout layout, const QString& date);
QByteArray experiment_file_bytes(const dpv_record& record, file_layout layout, const QString& date);
QByteArray experiment_file_bytes(const ampero_record& record, const QString& item_text, file_layout layout,
                                 const QString& date);
QByteArray experiment_file_bytes(const potentio_record& record, const QString& item_text, file_layout layout,
                                 const QString& date, bool lia = false);

// The same text as a string.
QString format_experiment(const eis_record& record, const QString& item_text, file_layout layout, const QString& date);
QString format_experiment(const cv_record& record, file_layout layout, const QString& date);
QString format_experiment(const dpv_record& record, file_layout layout, const QString& date);
QString format_experiment(const ampero_record& record, const QString& item_text, file_layout layout,
                          const QString& date);
QString format_experiment(const potentio_record& record, const QString& item_text, file_layout layout,
                          const QString& date, bool lia = false);
