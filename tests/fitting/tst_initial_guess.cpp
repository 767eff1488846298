// Start values of the fit: estimates from characteristic points, search
// ranges, grid search, fall-backs and the debug-log lines, on small spectra
// made to drive each rule; fixed values at the spectrum's own scale; the same
// start values whatever order the points are stored in.

#include "common/test_main.h"
#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/fit_engine.h"
#include "realistic_spectra.h"

#include <QtTest>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

using points_t = std::vector<impedance_point>;
Q_DECLARE_METATYPE(points_t)
using params_t = std::vector<double>;
Q_DECLARE_METATYPE(params_t)

namespace {

constexpr double skip = std::numeric_limits<double>::quiet_NaN();
constexpr double two_pi = 6.283185307179586;
constexpr double half_pi = 1.5707963267948966;
const QStringList any_log{"*"};

QString num(double v)
{
    return QString::number(v, 'g', 6);
}

// The scale the start values give their fixed numbers, read from the points
// by descending frequency: resistances by |Z'| at the lowest frequency over
// 1 kOhm; capacitances by C* = 1 / (w_centre |Z'_low|) over 100 nF, w_centre
// the logarithmic centre of the sweep; rates by w_centre over 1e4 rad/s; the
// Warburg fall-back makes Re Zw a tenth of |Z'_low| at the lowest frequency.
struct data_scale {
    double ohm, farad, rate, warburg;
};

data_scale scale_of(std::vector<impedance_point> p)
{
    std::stable_sort(p.begin(), p.end(), [](const impedance_point& a, const impedance_point& b) {
        return a.frequency > b.frequency;
    });
    const auto positive_or = [](double v, double fallback) {
        return std::isfinite(v) && v > 0 ? v : fallback;
    };
    const double r = std::abs(p.back().z_real);
    const double w_low = two_pi * p.back().frequency;
    const double w_centre = std::sqrt(two_pi * p.front().frequency * w_low);
    return {positive_or(r / 1000, 1), positive_or(1 / (w_centre * r) / 1e-7, 1),
            positive_or(w_centre / 1e4, 1), positive_or(0.1 * r * std::sqrt(2 * w_low), 100)};
}

// Three points, the last with Z' = 0.
const points_t last_real_zero{{1000, 100, -50}, {100, 60, -30}, {10, 0, -5}};

// Eight points without any imaginary part.
const points_t all_real{{1e4, 200, 0}, {3e3, 180, 0}, {1e3, 150, 0}, {300, 120, 0},
                        {100, 90, 0},  {30, 60, 0},   {10, 40, 0},  {1, 20, 0}};

// Model 3: m = position 1 lies on a 45-degree line: d = 50 - 10 = 40,
// |40 - 45| / 40 < 0.3, so W = 40 sqrt(w_m) = 80 with w_m = 4.
const points_t warburg_middle{{1000, 110, -5}, {4.0 / two_pi, 50, -45}, {0.1, 10, -60}};

// Model 4, five points: m = position 2 (w = 1e4), q = position 3 (w = 16),
// Rs = 10, Rct = 200: Q = 1 / (1e4^0.8 * 200), W = (40 - 10) * 4 = 120.
const points_t cpe_warburg{{1e5, 210, -5},
                           {1e4, 180, -60},
                           {1e4 / two_pi, 120, -90},
                           {16 / two_pi, 40, -28},
                           {0.5, 10, -20}};

// Model 5: peaks at 1 kHz (first, high-frequency half) and 30 Hz (second
// half). Rs = 50, D = 250, R1 = 100, R2 = 150.
const points_t two_arcs{{3000, 300, -10}, {1000, 280, -80}, {300, 250, -30},
                        {100, 150, -40},  {30, 100, -60},   {10, 50, -20}};
// The same without imaginary parts in the high-frequency half: only the
// second half has a peak.
const points_t low_arc_only{{3000, 300, 0},  {1000, 280, 0}, {300, 250, 0},
                            {100, 150, -40}, {30, 100, -60}, {10, 50, -20}};

// Model 6: interior points 1 (phi = atan2(20, 10), steep) and 2 (atan2(10, 20)).
const points_t steep_interior{{1000, 50, -5}, {100, 20, -20}, {10, 30, -10}, {1, 10, -1}};
// Model 6: the same with shallow interior angles only.
const points_t shallow_interior{{1000, 50, -5}, {100, 40, -5}, {10, 30, -10}, {1, 10, -1}};

// Model 8: Rs = 0.1 * 100 = 10, D = 110 - 10 = 100, Rp = 30, Rion = 70, the
// only interior point at 100 Hz: Cp = 1 / (2 pi 100 * 70).
const points_t tl_three{{1000, 110, -5}, {100, 60, -40}, {10, 100, -8}};
// The interior point at 1 mHz on a sweep from 1 MHz: Cp = 1 / (2 pi 1e-3 * 70)
// = 2.27 F lies above 1e4 C* = 1.59 F (C* = 1 / (2 pi 10 * 100)) and gives way
// to its fall-back.
const points_t tl_three_slow{{1e6, 110, -5}, {0.001, 60, -40}, {1e-4, 100, -8}};

// Model 9: Rs = 10, D = 200; m = position 2 (w = 1000, |Z''| = 50): Cp =
// 1 / (50 * 1000 * 0.5) = 4e-5; q = position 3 (w = 9): d = 90, W = 270.
const points_t tl_warburg_four{{1e4, 210, -10},
                               {5000, 190, -30},
                               {1000 / two_pi, 150, -50},
                               {9 / two_pi, 100, -80}};

// Model 10, eight points: P1 (positions 0-1) at position 0 with Z' - Rs =
// -Z'' = 100 (r exactly 0.5); P2 (positions 6-7) at position 6, seen from
// Rs + Rct1 = 32 with x = 10, y = 30.
const points_t dual_peaks{{1e4, 102, -100}, {5e3, 90, -60}, {1e3, 80, -10}, {500, 70, -5},
                          {100, 60, -5},    {50, 55, -10},  {10, 42, -30},  {5, 20, -25}};

// Model 11, six points, descending: overall peak at position 2 with r = 0.55
// seen from Rs = 0.05 * 20 = 1.
points_t voigt_cpe_descending()
{
    const double y = 100.0 * std::tan(0.55 * half_pi);
    return {{1e4, 200, -10}, {3e3, 180, -20}, {1e3, 101, -y},
            {300, 80, -30},  {100, 50, -25},  {10, 20, -5}};
}
// Imaginary parts too large to square: every grid score is infinite.
const points_t unscorable{{1000, 5, -1e200}, {100, 4, -2e200}, {10, 3, -3e200}};

// Exact RC data at the grid point R = 1000 (i = 7), C = 1e-12 * 1e9^(7/14).
points_t rc_on_grid()
{
    const double C = 1e-12 * std::pow(1e-3 / 1e-12, 7.0 / 14.0);
    return fit_test::model_spectrum(0, {1000, C}, fit_test::log_sweep(1e5, 1, 11));
}

QList<double> around(double v, double low, double high)
{
    return {low * v, high * v};
}

}  // namespace

class tst_initial_guess : public QObject {
    Q_OBJECT
private slots:
    void start_values_data();
    void start_values();
    void ranges_hold_small_and_large_cells_data();
    void ranges_hold_small_and_large_cells();
    void start_values_ignore_the_stored_order();
    void skips_unusable_points_with_a_warning();
    void grid_keeps_its_best_candidates_data();
    void grid_keeps_its_best_candidates();
    void start_read_off_the_plot_data();
    void start_read_off_the_plot();
    void start_read_off_without_arcs_or_points();
};

void tst_initial_guess::start_values_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<points_t>("points");
    // low, high per parameter at the spectrum's scale; NaN: not checked
    QTest::addColumn<QList<double>>("ranges");
    QTest::addColumn<QList<double>>("params");  // NaN: not checked; empty list: none expected
    QTest::addColumn<int>("converged");         // -1: not checked
    QTest::addColumn<QStringList>("log");       // exact lines; {"*"}: not checked

    const QList<double> none;

    QTest::newRow("model 0 without points takes the first grid candidate")
        << 0u << points_t{} << QList<double>{10, 1e5, 1e-12, 1e-3} << QList<double>{10, 1e-12} << 1
        << QStringList{};
    {
        const data_scale sc = scale_of(rc_on_grid());
        // (grid_keeps_its_best_candidates checks which candidate it keeps)
        QTest::newRow("model 0, the fixed ranges at the spectrum's scale")
            << 0u << rc_on_grid()
            << QList<double>{10 * sc.ohm, 1e5 * sc.ohm, 1e-12 * sc.farad, 1e-3 * sc.farad}
            << QList<double>{skip, skip} << 1 << QStringList{};
    }
    QTest::newRow("index 12 is unknown") << 12u << last_real_zero << none << none << 0
                                         << QStringList{"HATA: Bilinmeyen model!"};
    for (uint m = 1; m <= 11; ++m) {
        QTest::newRow(qPrintable(QString("model %1 without points").arg(m)))
            << m << points_t{} << none << none << 0 << QStringList{"HATA: Veri yok!"};
    }

    // Rs from a last point with Z' = 0: 10 for models 1 to 7 (range x0.1-10)...
    // (without a real part at the lowest frequency the fixed numbers keep
    // their own scale)
    for (uint m = 1; m <= 7; ++m) {
        QTest::newRow(qPrintable(QString("model %1, last Z' = 0 gives Rs = 10").arg(m)))
            << m << last_real_zero << QList<double>{1, 100} << QList<double>{skip} << -1
            << any_log;
    }
    // ... and 1 for models 8 to 11, with their own ranges.
    QTest::newRow("model 8, last Z' = 0 gives Rs = 1")
        << 8u << last_real_zero << QList<double>{0.01, 100} << QList<double>{skip} << -1
        << any_log;
    QTest::newRow("model 9, last Z' = 0 gives Rs = 1")
        << 9u << last_real_zero << QList<double>{0.1, 10} << QList<double>{skip} << -1
        << any_log;
    QTest::newRow("model 10, last Z' = 0 gives Rs = 1")
        << 10u << last_real_zero << QList<double>{0.01, 100} << QList<double>{1} << 0
        << any_log;
    QTest::newRow("model 11, last Z' = 0 gives Rs = 1")
        << 11u << last_real_zero << QList<double>{0.01, 100} << QList<double>{1} << 0
        << any_log;

    // Rct = |Z'_F - Rs| = 100 for models 1 to 4.
    QTest::newRow("model 1 Rct and fixed Cdl range")
        << 1u << last_real_zero << QList<double>{1, 100, 10, 1000, 1e-9, 1e-3}
        << QList<double>{skip, skip, skip} << 1 << QStringList{};

    {
        const points_t two{{1000, 110, -5}, {10, 10, -60}};
        const data_scale sc = scale_of(two);
        QTest::newRow("model 3, two points: W from the fall-back")
            << 3u << two
            << QList<double>{1, 100, 10, 1000, 1e-9 * sc.farad, 1e-3 * sc.farad, 0.1 * sc.warburg,
                             10 * sc.warburg}
            << QList<double>{skip, skip, skip, skip} << -1 << any_log;
        const data_scale sw = scale_of(warburg_middle);
        QTest::newRow("model 3, Warburg estimate at the middle point")
            << 3u << warburg_middle
            << QList<double>{1, 100, 10, 1000, 1e-9 * sw.farad, 1e-3 * sw.farad, 8, 800}
            << QList<double>{skip, skip, skip, skip} << -1 << any_log;
    }
    {
        const data_scale sc = scale_of(last_real_zero);
        QTest::newRow("model 4, three points: Q and W from their fall-backs")
            << 4u << last_real_zero
            << QList<double>{skip, skip, skip, skip, 1e-8 * sc.farad, 1e-4 * sc.farad, 0.5, 1,
                             0.1 * sc.warburg, 10 * sc.warburg}
            << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;
    }
    {
        const double Q = 1.0 / (std::pow(1e4, 0.8) * 200);
        QTest::newRow("model 4, Q from the middle point, W from the three-quarter point")
            << 4u << cpe_warburg
            << (QList<double>{1, 100, 20, 2000} + around(Q, 0.01, 100)
                + QList<double>{0.5, 1, 12, 1200})
            << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;
    }

    {
        const data_scale sc = scale_of(all_real);
        QTest::newRow("model 5 without imaginary parts: C1 and C2 from their fall-backs")
            << 5u << all_real
            << QList<double>{2, 200, 7.2, 720, 1e-9 * sc.farad, 1e-5 * sc.farad, 10.8, 1080,
                             1e-7 * sc.farad, 1e-3 * sc.farad}
            << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;
    }
    {
        const double CA = 1.0 / (two_pi * 1000 * 100);
        const double CB = 1.0 / (two_pi * 30 * 150);
        QTest::newRow("model 5, C1 from the high-frequency peak")
            << 5u << two_arcs
            << (QList<double>{5, 500, 10, 1000} + around(CA, 0.01, 100)
                + QList<double>{15, 1500} + around(CB, 0.01, 100))
            << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;
        const data_scale sc = scale_of(low_arc_only);
        QTest::newRow("model 5, a peak in the low-frequency half only goes to C1")
            << 5u << low_arc_only
            << (QList<double>{5, 500, 10, 1000} + around(CB, 0.01, 100)
                + QList<double>{15, 1500} + around(1e-7 * sc.farad, 0.01, 100))
            << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;
    }

    // Model 6: k = w of the steepest interior point, Cdl from position N-2.
    {
        const double k = two_pi * 100;
        const double Cdl = 1.0 / (two_pi * 10 * 10);
        QTest::newRow("model 6, steep interior point warns")
            << 6u << steep_interior
            << (QList<double>{1, 100, 4, 400} + around(k, 0.01, 100) + around(Cdl, 0.01, 100))
            << QList<double>{skip, skip, skip, skip} << 1
            << QStringList{"UYARI: Yüksek faz açısı - Gerischer modeli uygun olmayabilir",
                           "Gerischer karakteristik zaman sabiti tahmini: " + num(1.0 / k) + " s"};
        QTest::newRow("model 6, shallow interior points")
            << 6u << shallow_interior
            << (QList<double>{1, 100, 4, 400} + around(two_pi * 10, 0.01, 100)
                + around(Cdl, 0.01, 100))
            << QList<double>{skip, skip, skip, skip} << 1
            << QStringList{"Gerischer karakteristik zaman sabiti tahmini: "
                           + num(1.0 / (two_pi * 10)) + " s"};
        const points_t two{{1000, 50, -5}, {1, 10, -1}};
        const data_scale sc = scale_of(two);
        QTest::newRow("model 6, two points: k and Cdl from their fall-backs")
            << 6u << two
            << QList<double>{1, 100, 4, 400, sc.rate, 1e4 * sc.rate, 1e-8 * sc.farad,
                             1e-4 * sc.farad}
            << QList<double>{skip, skip, skip, skip} << -1
            << QStringList{"Gerischer karakteristik zaman sabiti tahmini: "
                           + num(1.0 / (100 * sc.rate)) + " s"};
    }

    {
        const data_scale sc = scale_of(all_real);
        QTest::newRow("model 7, fixed capacitance ranges")
            << 7u << all_real
            << QList<double>{2, 200, 5.4, 540, 1e-9 * sc.farad, 1e-3 * sc.farad, 12.6, 1260,
                             1e-9 * sc.farad, 1e-3 * sc.farad}
            << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;
    }

    {
        const double Cp = 1.0 / (two_pi * 100 * 70);
        QTest::newRow("model 8, Cp from the steepest interior point")
            << 8u << tl_three
            << (QList<double>{0.1, 1000, 3, 300} + around(Cp, 0.01, 100) + QList<double>{7, 700})
            << QList<double>{skip, skip, skip, skip} << 1
            << QStringList{"TL Simple tahmini: Rs= 10  Rp= 30  Cp= " + num(Cp * 1e6)
                           + " µF Rion= 70"};
        const data_scale sc = scale_of(tl_three_slow);
        QTest::newRow("model 8, Cp above 1e4 C* falls back")
            << 8u << tl_three_slow
            << (QList<double>{0.1, 1000, 3, 300} + around(1e-6 * sc.farad, 0.01, 100)
                + QList<double>{7, 700})
            << QList<double>{skip, skip, skip, skip} << -1
            << QStringList{"TL Simple tahmini: Rs= 10  Rp= 30  Cp= " + num(sc.farad)
                           + " µF Rion= 70"};
    }

    QTest::newRow("model 9, Cp from the middle point, W from the three-quarter point")
        << 9u << tl_warburg_four
        << QList<double>{1, 100, 10, 1000, 4e-7, 4e-3, 6, 600, 27, 2700}
        << QList<double>{skip, skip, skip, skip, skip} << -1 << any_log;

    // Models 10 and 11 have no grid: they keep their estimates.
    {
        const data_scale sc = scale_of(all_real);
        QTest::newRow("model 10 without imaginary parts")
            << 10u << all_real << none
            << QList<double>{2, 0.3 * 198, 1e-5 * sc.farad, 0.85, 0.7 * 198, 1e-6 * sc.farad, 0.75}
            << 0
            << QStringList{"Dual CPE tahmini:", "Rs= 2  Rct1= 59.4  Rct2= 138.6",
                           "Q1= " + num(1e-5 * sc.farad) + "  n1= 0.85  Q2= "
                               + num(1e-6 * sc.farad) + "  n2= 0.75",
                           "UYARI: Grid search iyi sonuç bulamadı!"};
        const points_t four(all_real.begin(), all_real.begin() + 4);
        const data_scale s4 = scale_of(four);
        QTest::newRow("model 10, four points")
            << 10u << four << none
            << QList<double>{skip, skip, 1e-5 * s4.farad, 0.85, skip, 1e-6 * s4.farad, 0.75} << 0
            << any_log;
    }
    {
        const double Q1 = 1.0 / (std::pow(two_pi * 1e4, 0.85) * 30);
        const double Q2 = 1.0 / (std::pow(two_pi * 10, 0.75) * 70);
        const double n2 = std::atan2(30.0, 10.0) / half_pi;
        QTest::newRow("model 10, r exactly 0.5 gives n1 = 0.8")
            << 10u << dual_peaks
            << QList<double>{0.02, 200, 3, 300, Q1 * 0.01, Q1 * 100, 0.5, 1, 7, 700, Q2 * 0.01,
                             Q2 * 100, 0.5, 1}
            << QList<double>{2, 30, Q1, 0.8, 70, Q2, n2} << 0
            << QStringList{"Dual CPE tahmini:", "Rs= 2  Rct1= 30  Rct2= 70",
                           "Q1= " + num(Q1) + "  n1= 0.8  Q2= " + num(Q2) + "  n2= " + num(n2),
                           "UYARI: Grid search iyi sonuç bulamadı!"};
    }
    {
        const data_scale sc = scale_of(all_real);
        QTest::newRow("model 11 without imaginary parts")
            << 11u << all_real << none
            << QList<double>{1, 0.4 * 199, 1e-5 * sc.farad, 0.8, 0.6 * 199, 1e-6 * sc.farad, 0.75}
            << 0
            << QStringList{"Voigt-2CPE tahmini:", "Rs= 1  R1= 79.6  R2= 119.4",
                           "Q1= " + num(1e-5 * sc.farad) + "  n1= 0.8  Q2= "
                               + num(1e-6 * sc.farad) + "  n2= 0.75",
                           "UYARI: Grid search iyi sonuç bulamadı!"};
        const points_t five(all_real.begin(), all_real.begin() + 5);
        const data_scale s5 = scale_of(five);
        QTest::newRow("model 11, five points")
            << 11u << five << none
            << QList<double>{skip, skip, 1e-5 * s5.farad, 0.8, skip, 1e-6 * s5.farad, 0.75} << 0
            << any_log;
    }
    {
        const double Q1 = 1.0 / (std::pow(two_pi * 3e3, 0.8) * 0.4 * 199);
        const double Q2 = 1.0 / (std::pow(two_pi * 100, 0.75) * 0.6 * 199);
        const points_t descending = voigt_cpe_descending();
        QTest::newRow("model 11, peak with r = 0.55 gives n1 = 0.65, n2 = 0.75")
            << 11u << descending << none
            << QList<double>{1, 0.4 * 199, Q1, 0.65, 0.6 * 199, Q2, 0.75} << 0 << any_log;
        // The first branch always belongs to the higher-frequency arc.
        QTest::newRow("model 11, the sweep stored ascending gives the same start values")
            << 11u << points_t(descending.rbegin(), descending.rend()) << none
            << QList<double>{1, 0.4 * 199, Q1, 0.65, 0.6 * 199, Q2, 0.75} << 0 << any_log;
    }

    // No usable grid score: models 0 to 6 take their fall-back values.
    {
        const data_scale sc = scale_of(unscorable);
        QTest::newRow("model 1, unscorable data fall back")
            << 1u << unscorable << none
            << QList<double>{10 * sc.ohm, 1000 * sc.ohm, 1e-6 * sc.farad} << 0
            << QStringList{"UYARI: Grid search iyi sonuç bulamadı!"};
        QTest::newRow("model 5, unscorable data fall back")
            << 5u << unscorable << none
            << QList<double>{10 * sc.ohm, 100 * sc.ohm, 1e-7 * sc.farad, 500 * sc.ohm,
                             1e-5 * sc.farad}
            << 0 << QStringList{"UYARI: Grid search iyi sonuç bulamadı!"};
        QTest::newRow("model 7, unscorable data keep the estimates")
            << 7u << unscorable << none
            << QList<double>{3, 0.3 * 2, 1e-7 * sc.farad, 0.7 * 2, 1e-6 * sc.farad} << 0
            << QStringList{"UYARI: Grid search iyi sonuç bulamadı!"};
    }

    // An estimate that comes out infinite is replaced like a non-positive one,
    // so the ranges and every grid candidate stay finite.
    {
        const points_t p{{1e4, 210, -10}, {5000, 190, -30}, {1, 150, -1e-320}, {0.5, 100, -80}};
        const data_scale sc = scale_of(p);
        QTest::newRow("model 9, infinite Cp estimate replaced")
            << 9u << p << QList<double>{skip, skip, skip, skip, 1e-8 * sc.farad, 1e-4 * sc.farad}
            << QList<double>{skip, skip, skip, skip, skip} << 1 << any_log;
    }
    {
        const points_t p{{1000, 50, -5}, {100, 40, -5}, {1, 30, -1e-320}, {0.5, 10, -1}};
        const data_scale sc = scale_of(p);
        QTest::newRow("model 6, infinite Cdl estimate replaced")
            << 6u << p
            << QList<double>{skip, skip, skip, skip, skip, skip, 1e-8 * sc.farad, 1e-4 * sc.farad}
            << QList<double>{skip, skip, skip, skip} << 1 << any_log;
    }
}

void tst_initial_guess::start_values()
{
    QFETCH(uint, model);
    QFETCH(points_t, points);
    QFETCH(QList<double>, ranges);
    QFETCH(QList<double>, params);
    QFETCH(int, converged);
    QFETCH(QStringList, log);

    fit_test::log_capture capture;
    const fit_result r = initial_guess(model, points);

    QCOMPARE(r.model, int(model));
    QCOMPARE(r.iterations, 0);
    QCOMPARE(r.param_names, model_parameter_names(model));
    if (log != any_log)
        QCOMPARE(capture.messages, log);
    if (converged >= 0)
        QCOMPARE(r.converged, bool(converged));

    if (params.isEmpty() && ranges.isEmpty()) {
        QVERIFY(r.params.empty());
        QVERIFY(r.ranges.empty());
        QCOMPARE(r.error, std::numeric_limits<double>::max());
        return;
    }
    QCOMPARE(r.params.size(), std::size_t(model_parameter_count(model)));
    QCOMPARE(r.ranges.size(), r.params.size());
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (!std::isnan(params[i]))
            ONDV_COMPARE_FUZZY(r.params[std::size_t(i)], params[i], 1e-12);
    }
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const auto& range = r.ranges[std::size_t(i / 2)];
        const double expected = ranges[i];
        if (!std::isnan(expected))
            ONDV_COMPARE_FUZZY(i % 2 == 0 ? range.first : range.second, expected, 1e-12);
    }
    // The error is always that of the parameters returned.
    const double expected_error = sum_squared_residuals(model, r.params, points);
    QVERIFY(std::bit_cast<quint64>(r.error) == std::bit_cast<quint64>(expected_error));
    // Every accepted start lies inside its ranges.
    if (r.converged) {
        for (std::size_t i = 0; i < r.params.size(); ++i) {
            QVERIFY(r.params[i] >= r.ranges[i].first * (1 - 1e-12));
            QVERIFY(r.params[i] <= r.ranges[i].second * (1 + 1e-12));
        }
    }
}

void tst_initial_guess::ranges_hold_small_and_large_cells_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<params_t>("truth");
    QTest::addColumn<points_t>("points");
    QTest::addColumn<QList<int>>("checked");  // parameters whose range must hold the truth

    // A battery below 0.06 ohm: the fixed Warburg range 10 to 1000 missed its
    // W of 0.004 by four decades.
    const params_t battery{0.015, 0.02, 5, 0.6, 0.004};
    QTest::newRow("battery, Randles-CPE-Warburg")
        << 4u << battery << fit_test::model_spectrum(4, battery, fit_test::log_sweep(1e4, 1e-2, 61))
        << QList<int>{1, 2, 3, 4};
    // A coating of 1 Mohm: Q = 1e-9 lay on the edge of the fixed range.
    const params_t coating{50, 1e6, 1e-9, 0.9};
    QTest::newRow("coating, Randles-CPE")
        << 2u << coating << fit_test::model_spectrum(2, coating, fit_test::log_sweep(1e5, 1e-2, 71))
        << QList<int>{1, 2, 3};
}

void tst_initial_guess::ranges_hold_small_and_large_cells()
{
    QFETCH(uint, model);
    QFETCH(params_t, truth);
    QFETCH(points_t, points);
    QFETCH(QList<int>, checked);
    fit_test::log_capture quiet;
    const fit_result r = initial_guess(model, points);
    for (int i : checked) {
        const auto& range = r.ranges[std::size_t(i)];
        // Strictly inside: a value on the edge of its grid is only just reached.
        QVERIFY2(range.first < truth[std::size_t(i)] && truth[std::size_t(i)] < range.second,
                 qPrintable(QString("%1: %2 outside %3 to %4")
                                .arg(r.param_names[i])
                                .arg(truth[std::size_t(i)])
                                .arg(range.first)
                                .arg(range.second)));
    }
}

void tst_initial_guess::start_values_ignore_the_stored_order()
{
    const points_t descending = fit_test::with_noise(
        fit_test::model_spectrum(4, {20, 250, 2e-5, 0.85, 40}, fit_test::default_sweep()), 0.01, 3);
    const points_t ascending(descending.rbegin(), descending.rend());
    points_t shuffled = descending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(5));
    fit_test::log_capture quiet;
    for (circuit_model m = 0; m < circuit_model_count; ++m) {
        const fit_result d = initial_guess(m, descending);
        for (const points_t* other : std::initializer_list<const points_t*>{&ascending, &shuffled}) {
            const fit_result o = initial_guess(m, *other);
            QCOMPARE(o.params, d.params);
            QCOMPARE(o.ranges, d.ranges);
            QVERIFY(std::bit_cast<quint64>(o.error) == std::bit_cast<quint64>(d.error));
        }
    }
}

void tst_initial_guess::skips_unusable_points_with_a_warning()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const points_t clean = fit_test::model_spectrum(1, {30, 400, 1e-5}, fit_test::default_sweep());
    points_t dirty = clean;
    dirty.insert(dirty.begin() + 3, {0.0, 10, -10});
    dirty.insert(dirty.begin() + 7, {-5.0, 10, -10});
    dirty.insert(dirty.begin() + 9, {100.0, nan, -10});
    dirty.push_back({10.0, 10, inf});
    dirty.insert(dirty.begin(), {nan, 10, -10});

    fit_test::log_capture capture;
    const fit_result from_dirty = initial_guess(1, dirty);
    QCOMPARE(capture.messages.size(), 1);
    QVERIFY(capture.messages[0].startsWith("UYARI: 5 "));
    QCOMPARE(capture.types[0], QtWarningMsg);
    const fit_result from_clean = initial_guess(1, clean);
    QCOMPARE(capture.messages.size(), 1);
    QCOMPARE(from_dirty.params, from_clean.params);
    QCOMPARE(from_dirty.ranges, from_clean.ranges);
    QCOMPARE(from_dirty.error, from_clean.error);
    QVERIFY(std::isfinite(from_dirty.error));
}

void tst_initial_guess::grid_keeps_its_best_candidates_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<points_t>("points");
    const points_t cell = fit_test::with_noise(
        fit_test::model_spectrum(4, {20, 250, 2e-5, 0.85, 40}, fit_test::default_sweep()), 0.01, 2);
    const points_t arc = fit_test::realistic_points(fit_test::realistic_spectrum_named("depressed-arc"), 7);
    for (uint m = 0; m <= 9; ++m) {
        QTest::newRow(qPrintable(QString("model %1, Randles-CPE-Warburg cell").arg(m))) << m << cell;
        QTest::newRow(qPrintable(QString("model %1, depressed arc").arg(m))) << m << arc;
    }
}

void tst_initial_guess::grid_keeps_its_best_candidates()
{
    // The grid scores candidates on reordered points, sums the series
    // resistances apart and gives up on a candidate once it cannot win: its
    // best three must be those of scoring every candidate in full.
    QFETCH(uint, model);
    QFETCH(points_t, points);
    fit_test::log_capture quiet;
    const fit_result g = initial_guess(model, points);
    const std::size_t k = g.ranges.size();
    const std::size_t count = k <= 3 ? 15 : (k == 4 ? 8 : 6);
    const double last = double(count - 1);
    std::vector<std::pair<double, params_t>> scored;
    std::vector<std::size_t> index(k, 0);
    while (true) {
        params_t candidate(k);
        for (std::size_t j = 0; j < k; ++j) {
            const auto [lo, hi] = g.ranges[j];
            candidate[j] = k == 4 && j == 3 ? lo + double(index[j]) * (hi - lo) / last
                                            : lo * std::pow(hi / lo, double(index[j]) / last);
        }
        scored.push_back({sum_squared_residuals(model, candidate, points), candidate});
        std::size_t j = k;
        while (j > 0 && ++index[j - 1] == count)
            index[--j] = 0;
        if (j == 0)
            break;
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QVERIFY(g.converged);
    QCOMPARE(g.params, scored[0].second);
    QVERIFY(std::bit_cast<quint64>(g.error) == std::bit_cast<quint64>(scored[0].first));
    const std::vector<params_t> starts = fit_starts(model, points);
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(starts[i], scored[i].second);
}

void tst_initial_guess::start_read_off_the_plot_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<points_t>("points");
    QTest::addColumn<params_t>("expected");
    QTest::addColumn<params_t>("tolerance");  // relative; for an exponent absolute

    const std::vector<double> wide = fit_test::log_sweep(1e6, 1e-3, 91);
    // The high-frequency intercept and the width of the arc; the capacitance
    // from the apex, read at the nearest of ten points per decade.
    QTest::newRow("Randles")
        << 1u << fit_test::model_spectrum(1, {20, 500, 2e-6}, wide) << params_t{20, 500, 2e-6}
        << params_t{0.01, 0.01, 0.15};
    // A depressed arc: the exponent from how far the apex lies below a semicircle.
    QTest::newRow("depressed arc")
        << 2u << fit_test::model_spectrum(2, {20, 500, 1e-5, 0.7}, wide) << params_t{20, 500, 1e-5, 0.7}
        << params_t{0.05, 0.01, 0.3, 0.05};
    // Two arcs three decades apart: each from its own apex and width.
    QTest::newRow("two arcs")
        << 5u << fit_test::model_spectrum(5, {10, 100, 1e-6, 1000, 1e-3}, wide)
        << params_t{10, 100, 1e-6, 1000, 1e-3} << params_t{0.02, 0.1, 0.25, 0.1, 0.25};
    // A diffusion tail: W from -Z'' at the lowest frequency; the arc ends
    // where -Z'' is lowest, where the tail has begun to add to Z'.
    QTest::newRow("diffusion tail")
        << 3u << fit_test::model_spectrum(3, {10, 100, 1e-5, 50}, fit_test::log_sweep(1e5, 1e-3, 81))
        << params_t{10, 100, 1e-5, 50} << params_t{0.02, 0.1, 0.15, 0.05};
    {
        // Leads of 2 uH: Rs where -Z'' crosses 0 above the arc.
        points_t p = fit_test::model_spectrum(1, {5, 50, 1e-4}, wide);
        for (impedance_point& pt : p)
            pt.z_imag += 6.283185307179586 * pt.frequency * 2e-6;
        QTest::newRow("inductive tail") << 1u << p << params_t{5, 50, 1e-4} << params_t{0.03, 0.02, 0.15};
    }
    // No arc at all: every start still positive and finite.
    QTest::newRow("resistor") << 1u << fit_test::model_spectrum(0, {100, 1e-15}, wide)
                              << params_t{100, 0, 0} << params_t{0.01, -1, -1};
}

void tst_initial_guess::start_read_off_the_plot()
{
    QFETCH(uint, model);
    QFETCH(points_t, points);
    QFETCH(params_t, expected);
    QFETCH(params_t, tolerance);
    const params_t r = read_off_start(model, points);
    QCOMPARE(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (tolerance[i] < 0)
            continue;
        const bool exponent = std::isfinite(parameter_upper_bound(model, i));
        const double off = exponent ? std::abs(r[i] - expected[i])
                                    : std::abs(r[i] - expected[i]) / expected[i];
        QVERIFY2(off <= tolerance[i], qPrintable(QString("parameter %1: %2 for %3")
                                                     .arg(i)
                                                     .arg(r[i])
                                                     .arg(expected[i])));
    }
    // Every model reads a start inside its bounds, in either order of the points.
    const points_t ascending(points.rbegin(), points.rend());
    for (circuit_model m = 0; m < circuit_model_count; ++m) {
        const params_t start = read_off_start(m, points);
        QCOMPARE(start.size(), std::size_t(model_parameter_count(m)));
        QCOMPARE(read_off_start(m, ascending), start);
        for (std::size_t i = 0; i < start.size(); ++i) {
            QVERIFY2(std::isfinite(start[i]) && start[i] > 0 && start[i] <= parameter_upper_bound(m, i),
                     qPrintable(QString("model %1 parameter %2: %3").arg(m).arg(i).arg(start[i])));
        }
    }
}

void tst_initial_guess::start_read_off_without_arcs_or_points()
{
    QVERIFY(read_off_start(1, points_t{}).empty());
    QVERIFY(read_off_start(12, last_real_zero).empty());
    // One point, or points without any imaginary part: positive and finite.
    for (const points_t& p : {points_t{{1000, 50, -5}}, all_real}) {
        for (circuit_model m = 0; m < circuit_model_count; ++m) {
            for (double v : read_off_start(m, p))
                QVERIFY(std::isfinite(v) && v > 0);
        }
    }
}

ONDV_TEST_MAIN(tst_initial_guess)
#include "tst_initial_guess.moc"
