// Determinism of the fit engine and a golden file of its own results: every
// speed-up of the start-value grid and of the fit loop must reproduce these
// results bit for bit. Also the ranking of fit_all_models.
//
// To rewrite the golden file after a deliberate change of results, run this
// program with ONDV_WRITE_FIT_GOLDEN=1 and review the difference.

#include "common/test_main.h"
#include "common/test_support.h"
#include "fit_test_support.h"
#include "measured_impedance.h"
#include "fitting/fit_engine.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>

namespace {

struct fixture {
    const char* name;
    std::vector<impedance_point> points;
};

std::vector<fixture> fixtures()
{
    using namespace fit_test;
    std::vector<fixture> f;
    f.push_back({"randles-cpe-warburg-default-sweep",
                 with_noise(model_spectrum(4, {20, 250, 2e-5, 0.85, 40}, default_sweep()), 0.01,
                            1)});
    f.push_back({"voigt-ascending",
                 with_noise(model_spectrum(5, {15, 120, 1e-6, 600, 1e-4}, log_sweep(0.1, 1e6, 30)),
                            0.01, 2)});
    f.push_back({"tl-warburg",
                 with_noise(model_spectrum(9, {3, 80, 5e-4, 40, 25}, log_sweep(1e5, 0.01, 25)),
                            0.01, 3)});
    f.push_back({"dual-cpe",
                 with_noise(model_spectrum(10, {8, 150, 2e-6, 0.9, 700, 3e-4, 0.75},
                                           log_sweep(1e6, 0.1, 50)),
                            0.01, 4)});
    f.push_back({"gerischer-five-points",
                 model_spectrum(6, {12, 300, 2000, 5e-6}, log_sweep(1e4, 1, 5))});
    f.push_back({"randles-three-points", model_spectrum(1, {30, 400, 1e-5}, {1000, 30, 1})});
    f.push_back({"tl-simple",
                 with_noise(model_spectrum(8, {5, 60, 1e-4, 200}, log_sweep(1e5, 0.1, 33)), 0.01,
                            5)});
    return f;
}

// Every bit of the value: QString::asprintf has no %a and would print six decimals.
QString hex(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return QString::fromLatin1(text);
}

QString list_text(const std::vector<double>& values)
{
    QStringList parts;
    for (double v : values)
        parts << hex(v);
    return parts.join(' ');
}

// One line per start-value search, per fit and per ranking.
QStringList engine_results()
{
    QStringList lines;
    fit_test::log_capture quiet;  // keep the test output readable
    for (const fixture& fx : fixtures()) {
        for (circuit_model m = 0; m < circuit_model_count; ++m) {
            const fit_result g = initial_guess(m, fx.points);
            QStringList ranges;
            for (const auto& r : g.ranges)
                ranges << hex(r.first) + ':' + hex(r.second);
            lines << QString("guess %1 %2 %3 %4 | %5 | %6")
                         .arg(fx.name)
                         .arg(m)
                         .arg(g.converged)
                         .arg(hex(g.error), list_text(g.params), ranges.join(' '));
            const fit_result r = fit_model(m, fx.points);
            lines << QString("fit %1 %2 %3 %4 %5 | %6")
                         .arg(fx.name)
                         .arg(m)
                         .arg(r.iterations)
                         .arg(r.converged)
                         .arg(hex(r.error), list_text(r.params));
        }
        QStringList ranking;
        for (const model_score& s : fit_all_models(fx.points))
            ranking << s.title + '=' + hex(s.aic) + '/' + hex(s.bic);
        lines << QString("rank %1 %2").arg(fx.name, ranking.join(' '));
    }
    return lines;
}

const QString golden_path = QStringLiteral(ONDV_TEST_DATA_DIR "/fit_golden.txt");

// Fingerprint of the maths library's last bits for the functions the models
// use. The C library may pick other variants of these functions on another
// processor, which round a few results differently; the golden results only
// hold bit for bit where this fingerprint matches.
QString maths_fingerprint()
{
    quint64 hash = 1469598103934665603ull;
    const auto mix = [&](double v) {
        hash ^= std::bit_cast<quint64>(v);
        hash *= 1099511628211ull;
    };
    fit_test::gaussian g(99);
    for (int i = 0; i < 500; ++i) {
        const double a = std::exp(3 * g.next());
        const double b = g.next();
        mix(std::pow(a, 0.5 + 0.3 * b));
        mix(std::exp(b * 5));
        mix(std::log(a));
        mix(std::sin(a * 100));
        mix(std::cos(a * 100));
        mix(std::atan2(b, a - 1));
        const std::complex<double> e = std::exp(std::complex<double>(b, a));
        mix(e.real());
        mix(e.imag());
    }
    return "maths " + QString::number(hash, 16);
}

}  // namespace

class tst_fit_golden : public QObject {
    Q_OBJECT
private slots:
    void two_runs_are_bit_identical();
    void results_match_golden_file();
    void ranking_puts_nan_last();
    void fit_all_models_logs_the_best_model();
    void fit_all_models_logs_each_fit_whole_on_the_calling_thread();
    void fit_all_models_without_usable_points_names_no_model();
    void fit_all_models_ranks_only_models_the_points_determine();
    void fit_all_models_scores_each_model_as_fitted_alone();

private:
    QStringList first_run_;
};

void tst_fit_golden::two_runs_are_bit_identical()
{
    first_run_ = engine_results();
    const QStringList second = engine_results();
    QCOMPARE(second.size(), first_run_.size());
    for (qsizetype i = 0; i < second.size(); ++i)
        QCOMPARE(second[i], first_run_[i]);
}

void tst_fit_golden::results_match_golden_file()
{
    if (first_run_.isEmpty())
        first_run_ = engine_results();
    if (qEnvironmentVariableIsSet("ONDV_WRITE_FIT_GOLDEN")) {
        QFile out(golden_path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate));
        QTextStream(&out) << maths_fingerprint() << '\n' << first_run_.join('\n') << '\n';
        QSKIP("golden file written");
    }
    QFile in(golden_path);
    QVERIFY2(in.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(golden_path));
    QStringList golden = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!golden.isEmpty());
    const QString recorded = golden.takeFirst();
    if (recorded != maths_fingerprint()) {
        const QString why = QStringLiteral("bit-exact check not run: the golden results were recorded with a "
                                           "maths library that rounds differently (fingerprint %1, here %2)")
                                .arg(recorded, maths_fingerprint());
        QSKIP(qPrintable(why));
    }
    QCOMPARE(first_run_.size(), golden.size());
    for (qsizetype i = 0; i < golden.size(); ++i)
        QCOMPARE(first_run_[i], golden[i]);
}

void tst_fit_golden::ranking_puts_nan_last()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<model_score> scores;
    const double aics[] = {nan, 5, -inf, nan, 3, inf, -2, nan, 5};
    for (int i = 0; i < int(std::size(aics)); ++i)
        scores.push_back({QString::number(i), 1.0, aics[i], 0.0, 2});
    rank_model_scores(scores);
    const double expected[] = {-inf, -2, 3, 5, 5, inf};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(scores[std::size_t(i)].aic, expected[i]);
    for (std::size_t i = 6; i < scores.size(); ++i)
        QVERIFY(std::isnan(scores[i].aic));

    // Scores from results: aic = 2k + n ln(error / n), bic = k ln n + n ln(error / n).
    fit_result a;
    a.model = 1;
    a.params = {1, 2, 3};
    a.error = 8.0;
    fit_result perfect;
    perfect.model = 0;
    perfect.params = {1, 2};
    perfect.error = 0.0;
    fit_result failed;  // error left at the largest double
    failed.model = 4;
    const auto s = score_fit_results({a, perfect, failed}, 2);
    QCOMPARE(s[0].title, QString("Randles"));
    QCOMPARE(s[0].param_count, 3);
    ONDV_COMPARE_FUZZY(s[0].aic, 6 + 4 * std::log(2.0), 1e-15);
    ONDV_COMPARE_FUZZY(s[0].bic, 3 * std::log(4.0) + 4 * std::log(2.0), 1e-15);
    QCOMPARE(s[1].aic, -inf);
    QCOMPARE(s[2].title, QString("Randles-CPE-Warburg"));
    QVERIFY(std::isfinite(s[2].aic) && s[2].aic > s[0].aic);
    // Without points n = 0 and every aic is NaN.
    QVERIFY(std::isnan(score_fit_results({a}, 0)[0].aic));
}

void tst_fit_golden::fit_all_models_logs_the_best_model()
{
    const auto points = fit_test::model_spectrum(1, {30, 400, 1e-5}, fit_test::default_sweep());
    fit_test::log_capture log;
    const std::vector<model_score> scores = fit_all_models(points);
    QCOMPARE(scores.size(), std::size_t(12));
    for (std::size_t i = 1; i < scores.size(); ++i)
        QVERIFY(!(scores[i].aic < scores[i - 1].aic));
    QCOMPARE(log.messages.last(), QString("\n*** EN İYİ MODEL: \"%1\" ***").arg(scores[0].title));
    // Twelve fits, each printed with its duration, in the fixed model order.
    QCOMPARE(log.count("\n=== FIT SONUÇLARI ==="), 12);
    QStringList first_names;
    for (qsizetype i = 0; i + 1 < log.messages.size(); ++i) {
        if (log.messages[i] == "\n=== FIT SONUÇLARI ===")
            first_names << log.messages[i + 1].section(' ', 0, 0);
    }
    QCOMPARE(first_names, QStringList({"\"R\"", "\"Rs\"", "\"Rs\"", "\"Rs\"", "\"Rs\"", "\"Rs\"",
                                       "\"Rs\"", "\"Rs\"", "\"Rs\"", "\"Rs\"", "\"Rs\"",
                                       "\"Rs\""}));
    // Exact Randles data: a three- or more-parameter model reproduces it, and
    // the RC parallel cannot; the RC parallel ranks behind Randles.
    qsizetype rc = -1, randles = -1;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i].title == "RC Parallel")
            rc = qsizetype(i);
        if (scores[i].title == "Randles")
            randles = qsizetype(i);
    }
    QVERIFY(randles >= 0 && rc > randles);
}

// The models are fitted side by side on several threads; their log lines
// still reach the message handler on the calling thread only (a handler need
// not be thread-safe), each fit's lines together, in the models' order.
void tst_fit_golden::fit_all_models_logs_each_fit_whole_on_the_calling_thread()
{
    const auto points = fit_test::measured_spectrum(QStringLiteral(ONDV_TEST_DATA_DIR), "li_ion_cell");
    QVERIFY(!points.empty());
    static QList<QThread*> threads;
    threads.clear();
    fit_test::log_capture log;
    const QtMessageHandler capture = qInstallMessageHandler(nullptr);
    static QtMessageHandler forward = nullptr;
    forward = capture;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        threads.append(QThread::currentThread());
        forward(type, context, message);
    });
    const std::vector<model_score> scores = fit_all_models(points);
    qInstallMessageHandler(capture);
    QCOMPARE(scores.size(), std::size_t(12));
    QCOMPARE(threads.size(), log.messages.size());
    QCOMPARE(threads.count(QThread::currentThread()), threads.size());
    // Each fit's lines end with its duration; between two durations stands
    // the result of one fit, and the results name the models in order.
    QStringList first_names;
    int results_since_duration = 0;
    for (qsizetype i = 0; i < log.messages.size(); ++i) {
        const QString& m = log.messages[i];
        if (m == "\n=== FIT SONUÇLARI ===") {
            ++results_since_duration;
            first_names << log.messages.value(i + 1).section(' ', 0, 0);
        } else if (m.startsWith("Süre:")) {
            QCOMPARE(results_since_duration, 1);
            results_since_duration = 0;
        }
    }
    QCOMPARE(first_names.size(), 12);
    QCOMPARE(first_names.front(), QString("\"R\""));
    QCOMPARE(log.count("\n=== FIT SONUÇLARI ==="), 12);
}

void tst_fit_golden::fit_all_models_without_usable_points_names_no_model()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::vector<impedance_point>& points :
         {std::vector<impedance_point>{}, std::vector<impedance_point>{{0, 10, -5}, {100, nan, -5}}}) {
        fit_test::log_capture log;
        QVERIFY(fit_all_models(points).empty());
        QCOMPARE(log.messages.last(), QString("HATA: Kullanılabilir nokta yok, en iyi model seçilemedi!"));
        QCOMPARE(log.count("\n=== FIT SONUÇLARI ==="), 0);
    }
}

void tst_fit_golden::fit_all_models_ranks_only_models_the_points_determine()
{
    // Two points (four residuals) determine the two- and three-parameter
    // models only; every other model is named in a warning and left out.
    const std::vector<impedance_point> two{{1000, 30, -10}, {10, 80, -30}};
    {
        fit_test::log_capture log;
        const std::vector<model_score> scores = fit_all_models(two);
        QStringList ranked;
        for (const model_score& s : scores)
            ranked << s.title;
        ranked.sort();
        QCOMPARE(ranked, (QStringList{"RC Parallel", "Randles"}));
        qsizetype warnings = 0;
        for (const QString& m : log.messages)
            warnings += m.startsWith("UYARI: ") && m.endsWith(" parametreyi belirlemeye yetmez");
        QCOMPARE(warnings, 10);
        QCOMPARE(log.messages.last(), QString("\n*** EN İYİ MODEL: \"%1\" ***").arg(scores[0].title));
    }
    {
        // One point determines no model.
        fit_test::log_capture log;
        QVERIFY(fit_all_models(std::vector<impedance_point>{{1000, 30, -10}}).empty());
        QCOMPARE(log.messages.last(), QString("UYARI: Hiçbir model uydurulamadı, en iyi model seçilemedi!"));
    }
}

// The ranking reuses the fits it has made where two models share one
// impedance: each model's score must still be that of the model fitted on its
// own, bit for bit.
void tst_fit_golden::fit_all_models_scores_each_model_as_fitted_alone()
{
    fit_test::log_capture quiet;
    for (const fixture& fx : fixtures()) {
        std::vector<fit_result> alone;
        for (circuit_model m = 0; m < circuit_model_count; ++m) {
            fit_result r = fit_model(m, fx.points);
            if (!r.params.empty())
                alone.push_back(std::move(r));
        }
        std::vector<model_score> expected = score_fit_results(alone, fx.points.size());
        const std::vector<model_score> ranked = fit_all_models(fx.points);
        QCOMPARE(ranked.size(), expected.size());
        for (const model_score& s : ranked) {
            const auto same = std::find_if(expected.begin(), expected.end(),
                                           [&](const model_score& e) { return e.title == s.title; });
            QVERIFY2(same != expected.end(), qPrintable(s.title));
            QVERIFY2(hex(same->error) == hex(s.error) && hex(same->aic) == hex(s.aic),
                     qPrintable(QString("%1 in %2: %3 alone, %4 ranked")
                                    .arg(s.title, QString::fromUtf8(fx.name), hex(same->error),
                                         hex(s.error))));
        }
    }
}

ONDV_TEST_MAIN(tst_fit_golden)
#include "tst_fit_golden.moc"
