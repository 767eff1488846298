#include "store/smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>

int smoothing_window(int n)
{
    if (n <= 9)
        return 5;
    int cap = 51;
    if (n <= 49)
        cap = 5;
    else if (n <= 199)
        cap = 11;
    else if (n <= 499)
        cap = 15;
    else if (n <= 999)
        cap = 21;
    else if (n <= 4999)
        cap = 31;
    int t = n / 3;
    if (t % 2 == 0)
        t -= 1;
    const int w = t < cap ? t : cap;
    return w < 5 ? 5 : w;
}

QList<double> pad_signal(const QList<double>& samples, int h, int mode)
{
    const qsizetype n = samples.size();
    if (h < 0)
        h = 0;
    QList<double> p(n + 2 * h, 0.0);
    for (qsizetype i = 0; i < n; ++i)
        p[h + i] = samples[i];
    if (n == 0)
        return p;
    const double* x = samples.constData();
    switch (mode) {
    case 1:
        if (n == 1) {
            for (int i = 0; i < h; ++i) {
                p[i] = x[0];
                p[n + h + i] = x[0];
            }
        } else {
            for (int i = 0; i < h; ++i)
                p[i] = x[0] - (h - i) * (x[1] - x[0]);
            for (int i = 1; i <= h; ++i)
                p[n + h - 1 + i] = x[n - 1] + i * (x[n - 1] - x[n - 2]);
        }
        break;
    case 2:
        for (int i = 0; i < h; ++i) {
            p[i] = x[0];
            p[n + h + i] = x[n - 1];
        }
        break;
    case 0:
        for (int i = 0; i < h; ++i)
            p[i] = (h - i < n) ? x[h - i] : x[0];
        for (int s = 0; s < h; ++s)
            p[n + h + s] = (n - 2 - s >= 0) ? x[n - 2 - s] : x[n - 1];
        break;
    default:
        break;
    }
    return p;
}

QList<double> smoothing_kernel(int window, int kind)
{
    const int h = window / 2;
    QList<double> k(window, 0.0);
    if (window <= 0)
        return k;
    if (h == 0) {
        k[0] = 1.0;
        return k;
    }
    double sum = 0.0;
    for (int i = -h; i <= h; ++i) {
        const double r = double(i) / double(h);
        double weight = 1.0;
        if (kind == 2) {
            weight = 1.0 - double(i) * double(i) / (double(h) * double(h));
        } else {
            for (int m = 1; m <= kind; ++m)
                weight *= 1.0 - std::pow(r, 2 * m);
        }
        k[h + i] = weight;
        sum += weight;
    }
    for (double& weight : k)
        weight /= sum;
    return k;
}

namespace {

// Outputs y[0 .. count-1], y[j] = sum over t of k[t] * p[j + t]. Each output
// is summed in ascending t from 0.0, as the plain formula reads; four
// neighbouring outputs are summed side by side in registers, which changes
// the order of no single sum. Both the full and the incremental paths go
// through here, so their results agree to the bit.
void weighted_sums(const double* __restrict k, int w, const double* __restrict p, double* __restrict y,
                   qsizetype count)
{
    qsizetype j = 0;
    for (; j + 4 <= count; j += 4) {
        const double* pj = p + j;
        double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
        for (int t = 0; t < w; ++t) {
            const double kt = k[t];
            a0 += kt * pj[t];
            a1 += kt * pj[t + 1];
            a2 += kt * pj[t + 2];
            a3 += kt * pj[t + 3];
        }
        y[j] = a0;
        y[j + 1] = a1;
        y[j + 2] = a2;
        y[j + 3] = a3;
    }
    for (; j < count; ++j) {
        const double* pj = p + j;
        double a = 0.0;
        for (int t = 0; t < w; ++t)
            a += k[t] * pj[t];
        y[j] = a;
    }
}

// Kind-3 weights are asked for after every live point; keep those of the few
// window lengths in use.
const QList<double>& live_kernel(int w)
{
    static std::array<QList<double>, 64> cache;
    if (w >= 0 && w < int(cache.size())) {
        QList<double>& k = cache[w];
        if (k.isEmpty())
            k = smoothing_kernel(w, smoothing_kind);
        return k;
    }
    static QList<double> other;
    other = smoothing_kernel(w, smoothing_kind);
    return other;
}

QList<double> smooth_with(const QList<double>& x, int w, const QList<double>& k, int mode)
{
    const qsizetype n = x.size();
    const int h = w / 2;
    const QList<double> p = pad_signal(x, h, mode);
    QList<double> y(n);
    const double* pd = p.constData();
    const double* kd = k.constData();
    double* yd = y.data();
    weighted_sums(kd, w, pd, yd, n);
    return y;
}

}  // namespace

QList<double> smooth_signal(const QList<double>& samples, int window, int kind, int pad_mode)
{
    const qsizetype n = samples.size();
    if (window <= 2 || n == 0 || n < window)
        return samples;
    if (window % 2 == 0)
        window += 1;
    const QList<double> k = (kind == smoothing_kind) ? live_kernel(window) : smoothing_kernel(window, kind);
    return smooth_with(samples, window, k, pad_mode);
}

QList<double> smooth_current(const QList<double>& current)
{
    return smooth_signal(current, smoothing_window(int(current.size())), smoothing_kind, smoothing_pad_mode);
}

void smooth_current_append(const QList<double>& current, QList<double>& filtered)
{
    const qsizetype n = current.size();
    const int w = smoothing_window(int(n));
    // Fewer points than the window: the smoothed list is the input itself, and
    // the step into smoothing, a new window length or a list that does not
    // follow the input all change every output.
    if (n < 2 || n < w || filtered.size() != n - 1 || n - 1 < smoothing_window(int(n - 1))
        || smoothing_window(int(n - 1)) != w) {
        filtered = smooth_current(current);
        return;
    }
    // The linear start extension depends on the first two values only, so
    // outputs whose window stays inside the old values keep their value. The
    // last h old outputs reached into the old end extension, which moved.
    const int h = w / 2;
    const QList<double>& k = live_kernel(w);
    const double* x = current.constData();
    const qsizetype first = n - 1 - h;  // first output to recompute
    filtered.resize(n);
    double* y = filtered.data();
    // Padded values from index first (covering x[first - h] ... x[n - 1] and
    // the h extended values after it), built as pad_signal builds them.
    double p[2 * 64 + 1 + 64];
    const qsizetype start = first - h;  // index into x of p[0]
    const int span = int(n - start) + h;
    for (int i = 0; i < span; ++i) {
        const qsizetype xi = start + i;
        if (xi < 0)
            p[i] = x[0] - (-xi) * (x[1] - x[0]);
        else if (xi < n)
            p[i] = x[xi];
        else
            p[i] = x[n - 1] + (xi - (n - 1)) * (x[n - 1] - x[n - 2]);
    }
    weighted_sums(k.constData(), w, p, y + first, n - first);
}
