#include "store/smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "store/sized_list.h"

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
    QList<double> p = sized_list(n + 2 * h, 0.0);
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
// is summed in ascending t from 0.0, as the plain formula reads and as the
// live smoother sums too, so the two agree to the bit; four neighbouring
// outputs are summed side by side in registers, which changes the order of no
// single sum.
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

// The weights of one window, with their sums over the linear extension past
// the end. Output n - h + m of n points (m = 0 .. h - 1) reaches the extension
// from t = 2h - m on, where the extended value is a + i * d (a the last value,
// d the last step, i = m + t - 2h + 1); those terms add up to
// a * tail_sum[m] + d * tail_moment[m], so the end outputs cost O(1) each for
// their extension instead of O(h), which keeps a live point's cost low.
struct window_weights {
    QList<double> k;
    QList<double> tail_sum;
    QList<double> tail_moment;
};

window_weights make_weights(int w, int kind)
{
    window_weights ww;
    ww.k = smoothing_kernel(w, kind);
    const int h = w / 2;
    ww.tail_sum.resize(h);
    ww.tail_moment.resize(h);
    for (int m = 0; m < h; ++m) {
        double ks = 0.0;
        double km = 0.0;
        for (int t = 2 * h - m; t <= 2 * h; ++t) {
            ks += ww.k[t];
            km += ww.k[t] * (m + t - 2 * h + 1);
        }
        ww.tail_sum[m] = ks;
        ww.tail_moment[m] = km;
    }
    return ww;
}

// Kind-3 weights are asked for after every live point; keep those of the few
// window lengths in use.
const window_weights& live_weights(int w)
{
    static std::array<window_weights, 64> cache;
    if (w >= 0 && w < int(cache.size())) {
        window_weights& ww = cache[w];
        if (ww.k.isEmpty())
            ww = make_weights(w, smoothing_kind);
        return ww;
    }
    static window_weights other;
    other = make_weights(w, smoothing_kind);
    return other;
}

// Output n - h + m: its sum over measured values (in ascending t from 0.0)
// plus its share of the linear extension. Both paths end the outputs here.
inline double end_output(double measured, double last, double step, const window_weights& ww, int m)
{
    return measured + (last * ww.tail_sum[m] + step * ww.tail_moment[m]);
}

// The measured part of output j: t = 0 .. last_t over x[j - h + t].
inline double measured_sum(const double* k, const double* x, qsizetype j, int h, int last_t)
{
    double s = 0.0;
    for (int t = 0; t <= last_t; ++t)
        s += k[t] * x[j - h + t];
    return s;
}

// n >= w >= 3 here.
QList<double> smooth_with(const QList<double>& x, int w, const window_weights& ww, int mode)
{
    const qsizetype n = x.size();
    const int h = w / 2;
    const QList<double> p = pad_signal(x, h, mode);
    QList<double> y = sized_list<double>(n);
    const double* kd = ww.k.constData();
    if (mode != 1) {
        weighted_sums(kd, w, p.constData(), y.data(), n);
        return y;
    }
    weighted_sums(kd, w, p.constData(), y.data(), n - h);
    const double* xd = x.constData();
    const double last = xd[n - 1];
    const double step = xd[n - 1] - xd[n - 2];
    for (int m = 0; m < h; ++m) {
        const qsizetype j = n - h + m;
        y[j] = end_output(measured_sum(kd, xd, j, h, 2 * h - 1 - m), last, step, ww, m);
    }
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
    if (kind == smoothing_kind)
        return smooth_with(samples, window, live_weights(window), pad_mode);
    return smooth_with(samples, window, make_weights(window, kind), pad_mode);
}

QList<double> smooth_current(const QList<double>& current)
{
    return smooth_signal(current, smoothing_window(int(current.size())), smoothing_kind, smoothing_pad_mode);
}

namespace {

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

}  // namespace

void live_smoothing::reset()
{
    n_ = 0;
    w_ = 0;
    prefix_.clear();
}

void live_smoothing::rebuild(const QList<double>& current, QList<double>& filtered)
{
    filtered = smooth_current(current);
    const qsizetype n = current.size();
    const int w = smoothing_window(int(n));
    n_ = n;
    prefix_.clear();
    w_ = 0;
    if (n < 2 || n < w)
        return;  // copied unsmoothed: nothing to carry over
    w_ = w;
    const int h = w / 2;
    const double* k = live_weights(w).k.constData();
    const double* x = current.constData();
    // Output n - h + m has its measured part up to t = 2h - 1 - m.
    prefix_.resize(h);
    for (int m = 0; m < h; ++m)
        prefix_[m] = measured_sum(k, x, n - h + m, h, 2 * h - 1 - m);
    last_ = x[n - 1];
    before_last_ = x[n - 2];
    last_output_ = filtered.last();
}

void live_smoothing::update(const QList<double>& current, QList<double>& filtered)
{
    const qsizetype n = current.size();
    const int w = smoothing_window(int(n));
    const bool follows = w_ != 0 && w == w_ && n == n_ + 1 && n_ >= 2 && filtered.size() == n_
                         && same_bits(current.at(n_ - 1), last_) && same_bits(current.at(n_ - 2), before_last_)
                         && same_bits(filtered.last(), last_output_);
    if (!follows) {
        rebuild(current, filtered);
        return;
    }
    const int h = w / 2;
    const window_weights& ww = live_weights(w);
    const double* k = ww.k.constData();
    const double* x = current.constData();
    const double newest = x[n - 1];

    filtered.resize(n);
    double* y = filtered.data();
    double* prefix = prefix_.data();
    // The cached outputs n - 1 - h .. n - 2 take the new value as their next
    // measured term (t = 2h - m); the first of them is then complete.
    for (int m = 0; m < h; ++m)
        prefix[m] += k[2 * h - m] * newest;
    y[n - 1 - h] = prefix[0];
    // The cache moves on by one output; output n - 1 starts anew.
    for (int m = 0; m + 1 < h; ++m)
        prefix[m] = prefix[m + 1];
    prefix[h - 1] = measured_sum(k, x, n - 1, h, h);

    const double step = x[n - 1] - x[n - 2];
    for (int m = 0; m < h; ++m)
        y[n - h + m] = end_output(prefix[m], newest, step, ww, m);

    n_ = n;
    last_ = newest;
    before_last_ = x[n - 2];
    last_output_ = y[n - 1];
}
