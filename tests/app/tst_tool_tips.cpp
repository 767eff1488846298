/*
 * Shows each named tool-tip of a main window built without an instrument, then grabs the tip Qt
 * draws and judges the picture by its colours alone. A help event stands in for the resting
 * pointer, and the test polls until Qt's tip label shows the expected text and has a size, so the
 * grab is never empty. plain_and_readable takes the commonest colour as the background and the
 * colour with the largest brightness difference as the text, then rejects any colour far from the
 * blend of the two. The sheets rows check how with_plain_tool_tips adds the tool-tip rule to a
 * widget's sheet.
 */
#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/mainwindow.h"
#include "app/tool_tip_style.h"
#include "app/working_state.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "instrument/port_rule.h"

// Every tool-tip of the main window shows its text, readable, on a plain
// background, whatever style sheet the widget under the pointer carries.
class tst_tool_tips : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sheets_data();
    void sheets();
    void tips_are_plain_and_readable_data();
    void tips_are_plain_and_readable();

private:
    // Shared by every row of tips_are_plain_and_readable; made and shown in initTestCase,
    // destroyed in cleanupTestCase.
    std::unique_ptr<MainWindow> window;
};

namespace {

// Null while no tip is showing, so callers poll it with QTRY_VERIFY.
QLabel* shown_tip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

// Perceived brightness from 0 to 1, using the ITU-R BT.601 luma weights.
double luminance(QRgb c) { return (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0; }

// Distance of colour c from the line between colours a and b in RGB.
double off_the_line(QRgb c, QRgb a, QRgb b)
{
    const double ab[3] = {double(qRed(b) - qRed(a)), double(qGreen(b) - qGreen(a)), double(qBlue(b) - qBlue(a))};
    const double ac[3] = {double(qRed(c) - qRed(a)), double(qGreen(c) - qGreen(a)), double(qBlue(c) - qBlue(a))};
    const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    // t projects c onto the segment and is clamped to 0..1, so the distance is to the nearest
    // point between a and b; with a == b, t is 0 and the result is the distance to a. Example: a
    // black, b white and c pure red give t = 1/3 and a distance of about 208.
    const double t = len2 > 0 ? std::clamp((ac[0] * ab[0] + ac[1] * ab[1] + ac[2] * ab[2]) / len2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int i = 0; i < 3; ++i)
        d2 += (ac[i] - t * ab[i]) * (ac[i] - t * ab[i]);
    return std::sqrt(d2);
}

// Empty when the picture is text on a plain background: one colour covers
// most of it, some pixels stand well apart from it (the text), and every
// pixel is a blend of the two (anti-aliased text, the frame) rather than a
// picture behind the text.
QString plain_and_readable(const QImage& picture)
{
    // RGB32 makes every pixel opaque, so alpha cannot split one visible colour into several hash
    // keys.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const int total = image.width() * image.height();
    if (total == 0)
        return QStringLiteral("no picture");
    // At least half the pixels must share the background colour: 499 of 1000 fails.
    if (most * 2 < total)
        return QStringLiteral("no plain background: its most common colour covers %1 %").arg(100 * most / total);

    // Starting at the background means the first colour with any brightness difference replaces
    // it; on a tie the colour met first is kept.
    QRgb text = background;
    int text_pixels = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double contrast = std::abs(luminance(it.key()) - luminance(background));
        if (contrast > std::abs(luminance(text) - luminance(background)))
            text = it.key();
        // Counts every pixel whose brightness differs by half the range or more, whatever its
        // colour; black on white differs by 1.
        if (contrast >= 0.5)
            text_pixels += it.value();
    }
    if (text_pixels < 10)
        return QStringLiteral("no readable text: %1 pixels stand out from the background").arg(text_pixels);
    // Anti-aliased edges and the frame lie near the segment from background to text; a colour more
    // than 40 RGB units away from it is reported.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (off_the_line(it.key(), background, text) > 40)
            return QStringLiteral("colour %1 is neither text nor background")
                .arg(QColor(it.key()).name());
    return QString();
}

}  // namespace

void tst_tool_tips::initTestCase()
{
    // No instrument: the window finds no port.
    qputenv(port_rule::env_variable, QByteArrayLiteral("/nonexistent/ondravela-test-port"));
    QApplication::setQuitOnLastWindowClosed(false);
    window = std::make_unique<MainWindow>();
    window->show();
    // Tips are asked for on visible widgets, so the window must be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_tool_tips::cleanupTestCase()
{
    window.reset();
    reset_working_state();
}

void tst_tool_tips::sheets_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");
    const QString rule = QStringLiteral(
        "QToolTip { color: black; background: rgb(255, 255, 220); border: 1px solid rgb(118, 118, 118); "
        "border-radius: 0px; padding: 1px; }");
    QTest::newRow("empty") << QString() << rule;
    QTest::newRow("declarations") << "background-color: white; color: white;"
                                  << "* { background-color: white; color: white; }\n" + rule;
    QTest::newRow("rules") << "QComboBox { combobox-popup: 0; }" << "QComboBox { combobox-popup: 0; }\n" + rule;
    // A sheet that already ends with the rule comes back as it is, so applying it twice adds
    // nothing.
    QTest::newRow("already there") << "* { color: red; }\n" + rule << "* { color: red; }\n" + rule;
}

void tst_tool_tips::sheets()
{
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    QCOMPARE(with_plain_tool_tips(sheet), expected);
}

void tst_tool_tips::tips_are_plain_and_readable_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    const char* const tips[][2] = {
        {"button_wizard", "Experiment Assistant"}, {"button_custom_graph", "Data Analysis"},
        {"button_export_excel", "Export to Excel"}, {"button_import", "Import"},
        {"button_save_exp", "Save Experiments"},   {"button_settings", "Settings"},
        {"button_save_figure", "Save Figure"},     {"button_show", "Show All"},
        {"remove_exp", "Remove Experiments"},      {"button_backup", "Backup File"},
        {"plot_settings", "Plot Settings"},        {"button_export_matlab", "Export to MATLAB"},
        {"button_export_pdf", "Export to PDF"},
    };
    for (const auto& [widget, text] : tips)
        QTest::newRow(widget) << widget << text;
    // The pointer's coordinates over a plot are the main window's tip.
    QTest::newRow("plot_eis") << "plot_eis" << "x: 3.142 , y: 0.500";
}

void tst_tool_tips::tips_are_plain_and_readable()
{
    QFETCH(QString, widget);
    QFETCH(QString, text);
    QWidget* w = ondv_test::child<QWidget>(window.get(), qPrintable(widget));
    // The plot carries no tip of its own, so the help event sent to it is answered from its
    // parents, where the window's text was set.
    if (widget == QLatin1String("plot_eis")) {
        window->setToolTip(text);
        QVERIFY(w->toolTip().isEmpty());
    } else {
        QCOMPARE(w->toolTip(), text);
    }

    // As the pointer resting on the widget asks for it.
    const QPoint at = w->rect().center();
    QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
    QTRY_VERIFY(shown_tip() && shown_tip()->text() == text);
    QLabel* tip = shown_tip();
    // A tip label with an empty size would give an empty grab, which plain_and_readable rejects as
    // no picture.
    QTRY_VERIFY(tip->isVisible() && !tip->size().isEmpty());
    const QString fault = plain_and_readable(tip->grab().toImage());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Leaves no tip showing for the next row.
    QToolTip::hideText();
}

ONDV_TEST_MAIN(tst_tool_tips)
#include "tst_tool_tips.moc"
