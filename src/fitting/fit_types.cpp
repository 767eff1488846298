#include "fitting/fit_types.h"
#include "fitting/fit_log.h"

namespace {

// Unit shown after a parameter, found from its name; the first rule that
// matches wins.
QString unit_of(const QString& name)
{
    if (name.contains(QLatin1Char('R')) || name == QLatin1String("ri")
        || name == QLatin1String("rct"))
        return QStringLiteral(" Ω");
    if (name.contains(QLatin1Char('C')) || name == QLatin1String("cdl"))
        return QStringLiteral(" µF");
    if (name == QLatin1String("W"))
        return QStringLiteral(" Ω·s^(-1/2)");
    if (name == QLatin1String("Q") || name == QLatin1String("q"))
        return QStringLiteral(" S·s^n");
    if (name == QLatin1String("L"))
        return QStringLiteral(" cm");
    if (name == QLatin1String("D"))
        return QStringLiteral(" cm²/s");
    return QString();
}

}  // namespace

void fit_result::print() const
{
    fit_debug() << "\n=== FIT SONUÇLARI ===";
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A result of an unknown model has values but no names.
        const QString name = param_names.value(static_cast<qsizetype>(i));
        const QString unit = unit_of(name);
        // Capacitances are stored in farads and shown in microfarads.
        const double value = unit == QStringLiteral(" µF") ? params[i] * 1e6 : params[i];
        fit_debug() << name << "=" << value << unit;
    }
    fit_debug() << "Error:" << error;
    fit_debug() << "Converged:" << (converged ? "YES" : "NO");
}
