#pragma once
// Smoothing of voltammetry currents: a normalised moving window whose length
// follows the point count, over the data extended at both ends so the result
// has as many points as the input.

#include <QList>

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

// For the live handlers: after one value was appended to `current`, brings
// `filtered` (the smoothed list of `current` without that value) up to date.
// Only the outputs whose window reaches the new value or the extended end are
// recomputed; the whole list is recomputed when the window length changes or
// `filtered` does not have one value less than `current`. The result is
// bit-identical to smooth_current(current).
void smooth_current_append(const QList<double>& current, QList<double>& filtered);
