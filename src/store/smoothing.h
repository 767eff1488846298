#pragma once
// Smoothing of voltammetry currents: a normalised moving window whose length
// follows the point count, over the data extended at both ends so the result
// has as many points as the input.

#include <QList>
#include <QtGlobal>

// Window length for n points: 5 up to 49 points, 11 from 50, 15 from 200,
// 21 from 500, 31 from 1000 and 51 from 5000 on.
int smoothing_window(int n);

// The samples smoothed by a centred window of `window` points (raised to odd)
// with the weights of `kind`, over the samples padded by `pad_mode`. With a
// window of 2 or less, or fewer samples than the window, a copy comes back.
// Every caller passes kind 3 and pad mode 1.
QList<double> smooth_signal(const QList<double>& samples, int window, int kind, int pad_mode);

// The samples with h values added at each end: mode 1 extends each end
// linearly from its two outermost samples, 2 repeats the edge sample, 0
// mirrors without repeating the edge; any other mode pads with zeros.
QList<double> pad_signal(const QList<double>& samples, int h, int mode);

// Normalised weights of an odd window: kind 2 is 1 - r^2, any other kind the
// product over m = 1..kind of (1 - r^(2m)), r = i / h.
QList<double> smoothing_kernel(int window, int kind);

// The window and weights every voltammetry caller uses.
inline constexpr int smoothing_kind = 3;
inline constexpr int smoothing_pad_mode = 1;

// The smoothed current of a voltammetry record as every caller computes it:
// smooth_signal(current, smoothing_window(size), 3, 1).
QList<double> smooth_current(const QList<double>& current);

// For the live handlers: after each value appended to a record's `current`,
// update(current, filtered) brings its smoothed list up to date. It follows
// one list as it grows (reset it when a run starts a new record). Only the
// outputs whose window reaches the new value or the extension past it change;
// for those it keeps the sums over their measured values, so a point costs
// about 4h multiplications (h = w / 2) instead of the whole list's n * w. When the lists are not the ones it followed (other length, other
// last values) or the window length changes, it recomputes the whole list.
// The result is bit-identical to smooth_current(current).
class live_smoothing {
public:
    void update(const QList<double>& current, QList<double>& filtered);
    void reset();

private:
    void rebuild(const QList<double>& current, QList<double>& filtered);

    qsizetype n_ = 0;       // points of the list last seen
    int w_ = 0;             // window used for them; 0 while the list was copied unsmoothed
    QList<double> prefix_;  // sums over measured values of outputs n_ - h .. n_ - 1
    double last_ = 0.0;     // last two values and last output seen, to recognise the lists
    double before_last_ = 0.0;
    double last_output_ = 0.0;
};
