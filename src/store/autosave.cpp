#include "store/autosave.h"

#include <QDir>
#include <QStandardPaths>
#include <QTreeWidgetItem>

#include "app/working_state.h"
#include "instrument/run_kinds.h"
#include "store/atomic_file.h"
#include "store/experiment_file.h"
#include "store/experiment_names.h"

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

void autosave_eis()
{
    if (eis_records.isEmpty())
        return;
    const eis_record& r = eis_records.last();
    write_autosave_file("eis", r.date, QString(),
                        format_experiment(r, display_name(r), file_layout::autosave, current_date_text()));
}

void autosave_cv()
{
    if (cv_records.isEmpty() || cv_scan_count <= 0)
        return;
    // Only the finished run's own records: every scan of a run carries the
    // run's start date, and the run counts the records it made.
    const qsizetype made = cv_run_record_count > 0 ? cv_run_record_count : 1;
    const qsizetype count = std::min({qsizetype(cv_scan_count), made, cv_records.size()});
    const QString run_date = cv_records.last().date;
    const QString now = current_date_text();
    for (qsizetype i = 1; i <= count; ++i) {
        const cv_record& r = cv_records.at(cv_records.size() - i);
        if (r.date != run_date)
            break;
        write_autosave_file("cv", r.date, "_" + QString::number(i), format_experiment(r, file_layout::autosave, now));
    }
}

void autosave_dpv()
{
    if (dpv_records.isEmpty())
        return;
    const dpv_record& r = dpv_records.last();
    write_autosave_file("dpv", r.date, QString(), format_experiment(r, file_layout::autosave, current_date_text()));
}

void autosave_ampero()
{
    if (ampero_records.isEmpty())
        return;
    const ampero_record& r = ampero_records.last();
    write_autosave_file("ampero", r.date, QString(),
                        format_experiment(r, display_name(r), file_layout::autosave, current_date_text()));
}

void autosave_potentio(bool is_potentiometry)
{
    if (potentio_records.isEmpty())
        return;
    const potentio_record& r = potentio_records.last();
    write_autosave_file(is_potentiometry ? "potentio" : "lia", r.date, QString(),
                        format_experiment(r, display_name(r), file_layout::autosave, current_date_text(),
                                          !is_potentiometry));
}

void autosave_last_run(int kind)
{
    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty()
        && potentio_records.isEmpty())
        return;
    // Branch items never stay selected among experiment items.
    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item}) {
        if (branch)
            branch->setSelected(false);
    }
    switch (kind) {
    case run_kinds::eis:
        autosave_eis();
        break;
    case run_kinds::cv:
        autosave_cv();
        break;
    case run_kinds::dpv:
        autosave_dpv();
        break;
    case run_kinds::ampero:
        autosave_ampero();
        break;
    case run_kinds::potentio:
        autosave_potentio(!potentio_records.isEmpty() && potentio_records.last().is_potentiometry == 1);
        break;
    case run_kinds::switch_mode:
        autosave_ampero();
        autosave_potentio(true);
        break;
    default:
        break;
    }
}
