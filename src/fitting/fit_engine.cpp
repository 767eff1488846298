#include "fitting/fit_engine_detail.h"
#include "fitting/fit_log.h"

#include <algorithm>
#include <iterator>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace fit_engine_detail {

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx"))) void zero_upper_vector_halves()
{
    _mm256_zeroupper();
}
#endif

// ---------------------------------------------------------------------------
// The points the engine works on

bool point_usable(const impedance_point& p)
{
    return std::isfinite(p.frequency) && p.frequency > 0.0 && std::isfinite(p.z_real)
           && std::isfinite(p.z_imag);
}

bool higher_frequency(const impedance_point& a, const impedance_point& b)
{
    return a.frequency > b.frequency;
}

}  // namespace

// Qt's string hashing (QHash of QString or QByteArray, metatype names) runs
// AVX code that leaves the upper halves of the vector registers marked in
// use. Until something clears them, on many Intel processors every SSE
// instruction of the C maths library (exp, pow, complex division) pays a
// state-transition penalty; the fits ran five times slower inside the program
// than in a bare test. Called before each loop that evaluates models in bulk.
void clear_upper_vector_state()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (__builtin_cpu_supports("avx"))
        zero_upper_vector_halves();
#endif
}

// The usable points by descending frequency: the list itself when it already
// is so (the program's own sweeps are), else a sorted copy in storage. One
// point at f = 0 or with a NaN would otherwise make every score of every
// candidate non-finite. Working on the sorted points makes the start values,
// and with them the fit, independent of the stored order; the stable sort
// keeps repeated frequencies in their stored order.
impedance_points engine_points(impedance_points points, std::vector<impedance_point>& storage)
{
    const auto bad = std::count_if(points.begin(), points.end(),
                                   [](const impedance_point& p) { return !point_usable(p); });
    if (bad == 0 && std::is_sorted(points.begin(), points.end(), higher_frequency))
        return points;
    storage.clear();
    storage.reserve(points.size() - static_cast<std::size_t>(bad));
    std::copy_if(points.begin(), points.end(), std::back_inserter(storage), point_usable);
    std::stable_sort(storage.begin(), storage.end(), higher_frequency);
    if (bad > 0) {
        fit_warning().noquote() << QStringLiteral(
                                    "UYARI: %1 geçersiz nokta atlandı (frekans 0 veya altında ya "
                                    "da sonlu olmayan değer)")
                                    .arg(bad);
    }
    return storage;
}

}  // namespace fit_engine_detail
