#include "store/experiment_file.h"

#include <QDateTime>
#include <QStringConverter>

namespace {

const QString device_apex = QStringLiteral("Ondravela VQX-Apex");
const QString device_core = QStringLiteral("Ondravela VQX-Core");

// Lines 1 to 4 of any layout.
void write_head(QTextStream& out, const QString& device, const QString& title, const QString& name,
                const QString& date)
{
    out << device << '\n' << title << '\n' << "Date," << date << '\n' << name_line_text(name) << '\n';
}

qsizetype common_size(std::initializer_list<const QList<double>*> lists)
{
    qsizetype n = -1;
    for (const QList<double>* l : lists)
        n = (n < 0 || l->size() < n) ? l->size() : n;
    return n < 0 ? 0 : n;
}

// CV and DPV share all but the device line and header of some layouts.
QString format_voltammetry(const QString& title, const QString& name, double scan_rate,
                           const QList<double>& potential, const QList<double>& current, const QString& device,
                           const QString& header, const QString& date)
{
    QString text;
    QTextStream out(&text);
    write_head(out, device, title, name, date);
    out << "Scan Rate (mV/s):," << scan_rate << '\n' << '\n' << header << '\n';
    write_csv_rows(out, potential, current);
    out.flush();
    return text;
}

}  // namespace

QString current_date_text()
{
    return QDateTime::currentDateTime().toString(date_format);
}

QString name_line_text(const QString& name)
{
    QString line = name;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QTextStream& write_csv_header(QTextStream& out, const QString& title, const QString& name, const QString& date)
{
    write_head(out, device_core, title, name, date);
    return out;
}

QTextStream& write_csv_rows(QTextStream& out, const QList<double>& x, const QList<double>& y)
{
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype k = 0; k < n; ++k)
        out << (k + 1) << ',' << x.at(k) << ',' << y.at(k) << '\n';
    return out;
}

QString format_experiment(const eis_record& record, const QString& item_text, file_layout layout, const QString& date)
{
    QString text;
    QTextStream out(&text);
    write_head(out, layout == file_layout::autosave ? device_core : device_apex, title_eis, item_text, date);
    out << "bias," << record.bias << '\n' << "amp," << record.amp << '\n' << '\n'
        << "Frequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)" << '\n';
    const qsizetype n = common_size(
        {&record.frequency, &record.z_magnitude, &record.phase, &record.z_real, &record.neg_z_imag});
    for (qsizetype i = 0; i < n; ++i) {
        out << record.frequency.at(i) << ',' << record.z_magnitude.at(i) << ',' << record.phase.at(i) << ','
            << record.z_real.at(i) << ',' << record.neg_z_imag.at(i) << '\n';
    }
    out.flush();
    return text;
}

QString format_experiment(const cv_record& record, file_layout layout, const QString& date)
{
    const QString device = layout == file_layout::several ? device_apex : device_core;
    const QString header = layout == file_layout::one ? QStringLiteral("Volt (mV),Current (uA)")
                                                      : QStringLiteral("Volt (mV),Current (mA)");
    return format_voltammetry(title_cv, record.name, record.scan_rate, record.potential, record.current, device,
                              header, date);
}

QString format_experiment(const dpv_record& record, file_layout layout, const QString& date)
{
    const QString device = layout == file_layout::several ? device_apex : device_core;
    return format_voltammetry(title_dpv, record.name, record.scan_rate, record.potential, record.current, device,
                              QStringLiteral("Volt (mV),Current (uA)"), date);
}

QString format_experiment(const ampero_record& record, const QString& item_text, file_layout layout,
                          const QString& date)
{
    QString text;
    QTextStream out(&text);
    write_head(out, layout == file_layout::autosave ? device_core : device_apex, title_ampero, item_text, date);
    out << "Bias," << record.bias << '\n' << '\n' << "Time (s),Current (mA)," << '\n';
    write_csv_rows(out, record.time, record.current);
    out.flush();
    return text;
}

QString format_experiment(const potentio_record& record, const QString& item_text, file_layout layout,
                          const QString& date, bool lia)
{
    const bool autosave = layout == file_layout::autosave;
    QString text;
    QTextStream out(&text);
    write_head(out, device_core, (autosave && lia) ? title_lia : title_potentio, item_text, date);
    if (!record.time.isEmpty())
        out << "Duration," << record.time.last() << '\n' << '\n';
    else if (!autosave)
        out << '\n';  // the save command keeps the empty line without a duration
    out << (autosave ? "Time (ms),Volt (mV)," : "Time (s),Potential (mV),") << '\n';
    write_csv_rows(out, record.time, record.potential);
    out.flush();
    return text;
}
