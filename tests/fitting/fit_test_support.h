#pragma once
// Helpers shared by the fit-engine tests: synthetic spectra with seeded noise
// and capture of the debug log.

#include "fitting/circuit_models.h"
#include "fitting/fit_types.h"

#include <QStringList>
#include <QtGlobal>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace fit_test {

// Logarithmic sweep of count frequencies from f_first to f_last (either order).
inline std::vector<double> log_sweep(double f_first, double f_last, int count)
{
    std::vector<double> f;
    const double a = std::log10(f_first), b = std::log10(f_last);
    for (int i = 0; i < count; ++i)
        f.push_back(std::pow(10.0, a + (b - a) * i / (count - 1)));
    return f;
}

// The program's default EIS sweep: 100 kHz down to 10 Hz, 41 points.
inline std::vector<double> default_sweep()
{
    return log_sweep(1e5, 10.0, 41);
}

// Exact spectrum of a model.
inline std::vector<impedance_point> model_spectrum(circuit_model model,
                                                   const std::vector<double>& params,
                                                   const std::vector<double>& frequencies)
{
    std::vector<impedance_point> points;
    for (double f : frequencies) {
        const impedance z = model_impedance(model, f, params);
        points.push_back({f, z.real(), z.imag()});
    }
    return points;
}

// Deterministic Gaussian numbers (64-bit Mersenne Twister, Box-Muller), the
// same on every standard library.
class gaussian {
public:
    explicit gaussian(std::uint64_t seed) : state_(seed) {}
    double next()
    {
        const double u1 = uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    double uniform()
    {
        // (0, 1]: never 0, so the logarithm stays finite.
        return (static_cast<double>(state_() >> 11) + 1.0) * 0x1.0p-53;
    }
    std::mt19937_64 state_;
};

// Each part multiplied by (1 + relative * gaussian).
inline std::vector<impedance_point> with_noise(std::vector<impedance_point> points,
                                               double relative, std::uint64_t seed)
{
    gaussian g(seed);
    for (impedance_point& p : points) {
        p.z_real *= 1.0 + relative * g.next();
        p.z_imag *= 1.0 + relative * g.next();
    }
    return points;
}

// Collects every debug, warning and critical message while it lives.
class log_capture {
public:
    log_capture()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&log_capture::handler);
    }
    ~log_capture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    QStringList messages;
    QList<QtMsgType> types;

    bool contains(const QString& message) const { return messages.contains(message); }
    qsizetype count(const QString& message) const { return messages.count(message); }

private:
    static log_capture*& current()
    {
        static log_capture* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (current()) {
            current()->messages.append(message);
            current()->types.append(type);
        }
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace fit_test
