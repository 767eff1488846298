#include "instrument/live_curves.h"

#include <algorithm>

#include <qcustomplot.h>

#include "plots/curve_rewrite.h"
#include "store/smoothing.h"

namespace live {

void set_curve_points(QCPCurve* curve, const QList<double>& keys, const QList<double>& values, shown_unit x,
                      shown_unit y)
{
    plots::set_points(curve, keys, values, x, y);
}

void follow_appended_point(QCPCurve* curve, const QList<double>& keys, const QList<double>& values, qsizetype tail,
                           shown_unit x, shown_unit y)
{
    if (!curve)
        return;
    const qsizetype n = std::min(keys.size(), values.size());
    QSharedPointer<QCPCurveDataContainer> data = curve->data();
    const qsizetype held = data->size();
    if (n == 0 || held != n - 1 || tail >= n - 1) {
        set_curve_points(curve, keys, values, x, y);
        return;
    }
    // The curve's points are ordered by their place t, which stays; key and
    // value can be rewritten where they are. The tail is shorter than the
    // newest points a fast curve keeps out of its summary, so nothing kept
    // for drawing is touched.
    const qsizetype first = std::max<qsizetype>(0, held - std::max<qsizetype>(0, tail));
    auto it = data->end() - (held - first);
    for (qsizetype j = first; j < held; ++j, ++it) {
        it->key = x(keys.at(j));
        it->value = y(values.at(j));
    }
    data->add(QCPCurveData(static_cast<double>(n - 1), x(keys.at(n - 1)), y(values.at(n - 1))));
}

qsizetype smoothed_tail(qsizetype n)
{
    if (n <= 1)
        return 0;
    const int w = smoothing_window(static_cast<int>(n));
    const int w_before = smoothing_window(static_cast<int>(n - 1));
    if (w != w_before || n - 1 < w_before)
        return n;  // everything
    // The outputs whose window reaches past the old end (h = w / 2), and a
    // point to spare on each side.
    return w / 2 + 2;
}

}  // namespace live
