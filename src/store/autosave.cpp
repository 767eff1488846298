#include "store/autosave.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>

#include "store/atomic_file.h"
#include "store/background_writer.h"
#include "store/experiment_file.h"
#include "store/experiment_names.h"
#include "store/techniques.h"
#include "store/store_state.h"

namespace {

// The autosave names given out in this session, with the run each was given
// to: a later copy of the same run (a Stop answered by the instrument's own
// end of run) replaces its file, while another run never takes that name.
// A run is known by its record's item and creation name.
struct autosave_claim {
    const QTreeWidgetItem* item;
    QString record_name;
    QString plain_name;  // the name without a suffix of its own
    QString file_name;
};
QList<autosave_claim> autosave_claims;
QSet<QString> claimed_names;           // every file_name above
QHash<QString, int> next_free_suffix;  // plain name -> the " (n)" to try next

// The file name of a run's copy: the one it had before, else the plain name,
// else the plain name with " (2)", " (3)", ... before ".ondv", the first that
// no other run of this session has and no file in the folder carries.
QString claim_name(const QString& folder, const QString& plain, const QTreeWidgetItem* item,
                   const QString& record_name)
{
    for (const autosave_claim& c : autosave_claims)
        if (c.item == item && c.record_name == record_name && c.plain_name == plain)
            return c.file_name;
    auto taken = [&folder](const QString& name) {
        return claimed_names.contains(name) || QFileInfo::exists(folder + u'/' + name);
    };
    QString name = plain;
    if (taken(name)) {
        int n = next_free_suffix.value(plain, 2);
        do
            name = plain.chopped(5) + QStringLiteral(" (%1).ondv").arg(n++);
        while (taken(name));
        next_free_suffix.insert(plain, n);
    }
    autosave_claims.append(autosave_claim{item, record_name, plain, name});
    claimed_names.insert(name);
    return name;
}

// One copy to write: its file name and its text, made from a snapshot of
// the record when the copy is written.
struct autosave_copy {
    QString file_name;
    qsizetype points = 0;
    std::function<QByteArray()> text;
};

// The points of a record: the length of its measured list.
qsizetype point_count(const eis_record& r) { return r.frequency.size(); }
qsizetype point_count(const cv_record& r) { return r.current.size(); }
qsizetype point_count(const dpv_record& r) { return r.current.size(); }
qsizetype point_count(const ampero_record& r) { return r.current.size(); }
qsizetype point_count(const potentio_record& r) { return r.potential.size(); }

// Writes the copies, off the main thread when the window's writer is there;
// silent either way. Says what it wrote, whatever becomes of the writing.
autosave_written write_copies(const QList<autosave_copy>& copies)
{
    if (copies.isEmpty())
        return {};
    const QString folder = autosave_folder();
    autosave_written written;
    for (const autosave_copy& c : copies) {
        written.points += c.points;
        written.files.append(QDir::toNativeSeparators(folder + u'/' + c.file_name));
    }
    auto write = [folder, copies] {
        if (!QDir().mkpath(folder))
            return;
        for (const autosave_copy& c : copies)
            write_text_bytes(folder + u'/' + c.file_name, c.text());
    };
    if (file_writer)
        file_writer->queue(write);
    else
        write();
    return written;
}

// The kind an autosave file name begins with, as the technique catalogue has it.
QString autosave_prefix(technique_id technique)
{
    return QLatin1StringView(technique_of(technique).first.autosave_prefix);
}

// The copy of one record under its run's own name. The record is copied
// here: its lists are shared with the original, not duplicated, and stay as
// they are now whatever the window does to the original afterwards.
template <class Record, class Format>
autosave_copy copy_of(const QString& kind, const Record& record, const QString& suffix, Format format)
{
    const QString name = claim_name(autosave_folder(), autosave_file_name(kind, record.date, suffix), record.item,
                                    record.name);
    Record snapshot = record;
    return autosave_copy{name, point_count(record), [snapshot, format] { return format(snapshot); }};
}

}  // namespace

QString autosave_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Ondravela" + "/" + "Autosave";
}

QString autosave_file_name(const QString& kind, const QString& date, const QString& suffix)
{
    QString safe_date = date;
    safe_date.replace(QLatin1Char(':'), QLatin1Char('_'));
    for (QChar& c : safe_date) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == ' '
                             || u == '_' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return kind + "_" + safe_date + suffix + ".ondv";
}

bool write_autosave_file(const QString& kind, const QString& date, const QString& suffix, const QString& text)
{
    const QString folder = autosave_folder();
    if (!QDir().mkpath(folder))
        return false;
    return write_text_file(folder + "/" + autosave_file_name(kind, date, suffix), text);
}

QString newest_autosave_file_name(const QString& kind, const QString& date, const QString& suffix)
{
    const QString plain = autosave_file_name(kind, date, suffix);
    for (auto it = autosave_claims.crbegin(); it != autosave_claims.crend(); ++it)
        if (it->plain_name == plain)
            return it->file_name;
    return plain;
}

void forget_autosave_names(const QTreeWidgetItem* item)
{
    // The files stay in the folder, which keeps their names taken.
    autosave_claims.removeIf([item](const autosave_claim& c) {
        if (c.item == item)
            claimed_names.remove(c.file_name);
        return c.item == item;
    });
}

void forget_autosave_names()
{
    autosave_claims.clear();
    claimed_names.clear();
    next_free_suffix.clear();
}

namespace {

// The newest record of a list under the item's text, in the autosave layout.
template <class Record>
autosave_written autosave_newest()
{
    const QList<Record>& records = records_of<Record>();
    if (records.isEmpty())
        return {};
    const Record& r = records.last();
    const QString now = current_date_text();
    const QString kind = autosave_prefix(record_technique<Record>);
    return write_copies({copy_of(kind, r, QString(), [item_text = display_name(r), now](const Record& s) {
        return experiment_file_bytes(s, item_text, file_layout::autosave, now);
    })});
}

}  // namespace

autosave_written autosave_eis() { return autosave_newest<eis_record>(); }

autosave_written autosave_cv()
{
    if (cv_records.isEmpty() || cv_scan_count <= 0)
        return {};
    // Only the finished run's own records: every scan of a run carries the
    // run's start date, and the run counts the records it made.
    const qsizetype made = cv_run_record_count > 0 ? cv_run_record_count : 1;
    const qsizetype count = std::min({qsizetype(cv_scan_count), made, cv_records.size()});
    const QString run_date = cv_records.last().date;
    const QString now = current_date_text();
    const QString kind = autosave_prefix(technique_id::cv);
    QList<autosave_copy> copies;
    for (qsizetype i = 1; i <= count; ++i) {
        const cv_record& r = cv_records.at(cv_records.size() - i);
        if (r.date != run_date)
            break;
        copies.append(copy_of(kind, r, "_" + QString::number(i), [now](const cv_record& s) {
            return experiment_file_bytes(s, file_layout::autosave, now);
        }));
    }
    return write_copies(copies);
}

autosave_written autosave_dpv()
{
    if (dpv_records.isEmpty())
        return {};
    const QString now = current_date_text();
    const QString kind = autosave_prefix(technique_id::dpv);
    return write_copies({copy_of(kind, dpv_records.last(), QString(), [now](const dpv_record& s) {
        return experiment_file_bytes(s, file_layout::autosave, now);
    })});
}

autosave_written autosave_ampero() { return autosave_newest<ampero_record>(); }

autosave_written autosave_potentio(bool is_potentiometry)
{
    if (potentio_records.isEmpty())
        return {};
    const potentio_record& r = potentio_records.last();
    const QString now = current_date_text();
    const bool lia = !is_potentiometry;
    return write_copies({copy_of(autosave_prefix(lia ? technique_id::lia : technique_id::potentio), r, QString(),
                                 [item_text = display_name(r), now, lia](const potentio_record& s) {
                                     return experiment_file_bytes(s, item_text, file_layout::autosave, now, lia);
                                 })});
}

autosave_written autosave_potential_run()
{
    return autosave_potentio(!potentio_records.isEmpty() && potentio_records.last().is_potentiometry == 1);
}

autosave_written autosave_switch_run()
{
    autosave_written written = autosave_ampero();
    const autosave_written potential = autosave_potentio(true);
    written.points += potential.points;
    written.files += potential.files;
    return written;
}

autosave_written autosave_last_run(int kind)
{
    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty()
        && potentio_records.isEmpty())
        return {};
    // Branch items never stay selected among experiment items.
    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item}) {
        if (branch)
            branch->setSelected(false);
    }
    // The first row of the kind: a potential run's kind is LIA's row, whose
    // writer tells LIA from potentiometry by the newest record.
    for (const technique_row& row : technique_catalogue())
        if (row.autosave_kind == kind)
            return row.autosave();
    return {};
}
