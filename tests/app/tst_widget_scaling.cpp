/*
 * Checks the program's own shrinking of windows for small screens, mostly by building a window
 * twice, once at natural size and once scaled, and comparing the two. scaled_style_sheet rewrites
 * the lengths in a style sheet, scale_widget_tree walks a widget tree and scales its geometry,
 * fonts, layouts, item views and style metrics, and plots draw with scaled settings that are put
 * back once they have drawn. set_window_scale is global: a test sets it, constructs the window to
 * be scaled, and sets 1 again before building or showing anything else, because a window keeps the
 * factor in force when it was built. cleanup puts the factor back to 1 after every test.
 * compare_with_natural pairs the widgets of two windows by their path, and exports are compared
 * pixel for pixel with unscaled ones.
 */
#include <QtTest>
#include <QtWidgets>

#include <qcustomplot.h>

#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "calculators/analyse_window.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "fitting/eis_fit.h"
#include "instrument/device_settings.h"
#include "instrument/update_window.h"
#include "plots/plot_commands.h"
#include "setup/frequency_list.h"
#include "setup/project_wizard.h"
#include "styling/plot_settings.h"
#include "widgets/widget_scaling.h"
#include "widgets/window_placement.h"

// Windows shrunk in the program itself, for screens smaller than the main
// window's natural 1650 x 940 where the painter cannot draw below 1.

namespace {

// The forms' font at a size in points.
QFont form_font(int points)
{
    // Sized in points, so the walk's results can be checked in points: 12 pt becomes 9 at 0.75.
    QFont font(QStringLiteral("CMU Sans Serif"));
    font.setPointSize(points);
    return font;
}

// A widget's place in its window, the same in two windows built alike.
QString path_of(const QWidget* widget, const QWidget* root)
{
    // Walks up from the widget to root, prepending class:name:index for each level; root itself is
    // not part of the path.
    QStringList parts;
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        // index counts only the earlier siblings with the same class and object name, so two
        // unnamed labels under one parent become QLabel::0 and QLabel::1 in both windows.
        int index = 0;
        if (const QWidget* parent = w->parentWidget())
            for (const QObject* sibling : parent->children()) {
                if (sibling == w)
                    break;
                if (sibling->metaObject() == w->metaObject() && sibling->objectName() == w->objectName())
                    ++index;
            }
        // The two-argument arg fills %1 and %2 at once, and the next arg puts the index in %3.
        parts.prepend(QStringLiteral("%1:%2:%3").arg(QLatin1String(w->metaObject()->className()), w->objectName())
                          .arg(index));
    }
    return parts.join(QLatin1Char('/'));
}

QHash<QString, QWidget*> widgets_by_path(QWidget* root)
{
    QHash<QString, QWidget*> map;
    // Only widgets whose window is root: pop-ups and dialogs parented to it are windows of their
    // own and are left out.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->window() == root)
            map.insert(path_of(w, root), w);
    return map;
}

// The widest line, so a two-line text is measured by its longer line.
int text_width(const QFontMetrics& fm, const QString& text)
{
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, fm.horizontalAdvance(line));
    return width;
}

// How much wider a widget's text is than the room it has (<= 0: it fits).
// Only plain one-line texts are measured; anything else gives 0.
int text_overflow(const QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || Qt::mightBeRichText(label->text()))
            return 0;
        // The room inside the contents rectangle, less the margin on both sides and any positive
        // indent; the default indent of -1 counts as 0.
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        return text_width(fm, label->text()) - room;
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(w))
        return box->text().isEmpty() ? 0 : box->sizeHint().width() - box->width();
    if (const auto* radio = qobject_cast<const QRadioButton*>(w))
        return radio->text().isEmpty() ? 0 : radio->sizeHint().width() - radio->width();
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return 0;
        // The icon's width is added to the text's and measured against the button's contents
        // rectangle.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width();
        return text_width(fm, button->text()) + icon - button->contentsRect().width();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        if (combo->currentText().isEmpty() || combo->isEditable())
            return 0;
        // The style is asked for the edit field of a non-editable box like this one, which is the
        // room the current text gets beside the arrow.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.currentText = combo->currentText();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        return fm.horizontalAdvance(combo->currentText()) - field.width();
    }
    // Any other widget counts as fitting.
    return 0;
}


// A small form with one of each thing the walk scales.
struct small_form {
    // Fixed at 400 x 300, so the walk must scale both the size and its minimum and maximum.
    QWidget root;
    QLabel* title;
    QPushButton* button;
    QFrame* frame;
    QGridLayout* grid;
    QSpacerItem* spacer;
    QLabel* inherits;
    QTreeWidget* tree;
    QTableWidget* table;
    // Its font is sized in pixels, to show that pixel sizes follow the factor as point sizes do.
    QLabel* pixel_label;

    small_form()
    {
        const QFont font = form_font(12);
        root.setFont(font);
        root.setFixedSize(400, 300);
        title = new QLabel(QStringLiteral("Voltage"), &root);
        title->setGeometry(10, 20, 101, 31);
        QFont title_font = font;
        title_font.setPointSize(14);
        title->setFont(title_font);
        button = new QPushButton(&root);
        button->setGeometry(120, 20, 57, 53);
        // The fixed size equals the geometry, so it is the fixed size the walk must shrink.
        button->setFixedSize(57, 53);
        button->setIconSize(QSize(40, 40));
        button->setStyleSheet(QStringLiteral("border: 1px solid black; border-radius: 6px;"));
        pixel_label = new QLabel(QStringLiteral("px"), &root);
        QFont pixel_font = font;
        pixel_font.setPixelSize(20);
        pixel_label->setFont(pixel_font);
        pixel_label->setGeometry(200, 20, 100, 30);
        frame = new QFrame(&root);
        frame->setGeometry(10, 80, 380, 200);
        frame->setFrameShape(QFrame::Box);
        // 4 px is expected to become 3 at 0.75 and 2 at 0.6, where 2.4 is rounded down.
        frame->setLineWidth(4);
        grid = new QGridLayout(frame);
        grid->setContentsMargins(9, 9, 9, 9);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(6);
        inherits = new QLabel(QStringLiteral("Current"), frame);
        grid->addWidget(inherits, 0, 0);
        spacer = new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->addItem(spacer, 0, 1);
        tree = new QTreeWidget(frame);
        tree->setIndentation(20);
        grid->addWidget(tree, 1, 0);
        table = new QTableWidget(3, 2, frame);
        // Columns 100 and 60 wide and rows 30 high, read back by the column widths and row height
        // rows.
        table->horizontalHeader()->resizeSection(0, 100);
        table->horizontalHeader()->resizeSection(1, 60);
        table->verticalHeader()->setDefaultSectionSize(30);
        grid->addWidget(table, 1, 1);
    }
};

// A plot styled like the program's: thick axis lines, large fonts, a legend
// and a curve with markers.
QCustomPlot* styled_plot(QWidget* parent)
{
    // 500 x 400 inside its parent, the natural size export_does_not_depend_on_the_screen expects
    // to get back.
    auto* plot = new QCustomPlot(parent);
    plot->setGeometry(0, 0, 500, 400);
    QFont tick_font(QStringLiteral("Arial"), 16);
    QFont title_font = tick_font;
    title_font.setPointSize(18);
    title_font.setBold(true);
    plot->xAxis->setTickLabelFont(tick_font);
    plot->xAxis->setLabelFont(title_font);
    plot->xAxis->setLabel(QStringLiteral("Z' (Ohm)"));
    plot->yAxis->setLabel(QStringLiteral("-Z\" (Ohm)"));
    plot->xAxis->setBasePen(QPen(Qt::black, 2.5));
    // Lengths in whole pixels; at 0.6 the tick of 5, sub-tick of 3 and padding of 5 are expected
    // as 3, 2 and 3.
    plot->xAxis->setTickLength(5, 0);
    plot->xAxis->setSubTickLength(3, 0);
    plot->xAxis->setLabelPadding(5);
    plot->xAxis->grid()->setPen(QPen(Qt::gray, 2));
    plot->legend->setVisible(true);
    QFont legend_font(QStringLiteral("Arial"), 12);
    plot->legend->setFont(legend_font);
    plot->legend->setIconSize(32, 18);
    plot->legend->setBorderPen(QPen(Qt::black, 2));
    auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
    curve->setName(QStringLiteral("Experiment"));
    curve->setPen(QPen(Qt::blue, 2));
    QCPScatterStyle marker(QCPScatterStyle::ssDisc, 9);
    marker.setPen(QPen(Qt::blue, 2));
    curve->setScatterStyle(marker);
    // 41 points on a half circle of radius 500 about (600, 0), so rescaleAxes gets a real range in
    // both directions.
    for (int i = 0; i <= 40; ++i) {
        const double angle = M_PI * i / 40.0;
        curve->addData(i, 600 + 500 * std::cos(angle), 500 * std::sin(angle));
    }
    plot->rescaleAxes();
    return plot;
}

// What a plot draws with, read while it draws.
struct drawn_values {
    double label_points = 0;
    double tick_label_points = 0;
    double base_pen = 0;
    int tick_length = 0;
    int sub_tick_length = 0;
    int label_padding = 0;
    double grid_pen = 0;
    double legend_points = 0;
    double legend_item_points = 0;
    QSize legend_icon;
    double legend_border = 0;
    double curve_pen = 0;
    double marker_size = 0;
    double marker_pen = 0;

    // Reads the first plottable as the curve styled_plot added. Called inside afterLayout it sees
    // the values the plot draws with; called outside, the stored ones.
    static drawn_values of(QCustomPlot* plot)
    {
        drawn_values v;
        auto* curve = static_cast<QCPCurve*>(plot->plottable(0));
        v.label_points = plot->xAxis->labelFont().pointSizeF();
        v.tick_label_points = plot->xAxis->tickLabelFont().pointSizeF();
        v.base_pen = plot->xAxis->basePen().widthF();
        v.tick_length = plot->xAxis->tickLengthIn();
        v.sub_tick_length = plot->xAxis->subTickLengthIn();
        v.label_padding = plot->xAxis->labelPadding();
        v.grid_pen = plot->xAxis->grid()->pen().widthF();
        v.legend_points = plot->legend->font().pointSizeF();
        v.legend_item_points = plot->legend->item(0)->font().pointSizeF();
        v.legend_icon = plot->legend->iconSize();
        v.legend_border = plot->legend->borderPen().widthF();
        v.curve_pen = curve->pen().widthF();
        v.marker_size = curve->scatterStyle().size();
        v.marker_pen = curve->scatterStyle().pen().widthF();
        return v;
    }
};

// Compares a scaled window with the same window at its natural size: every
// font follows the factor, nothing that lies inside its parent at natural
// size sticks out when scaled, and no text that fits at natural size is cut.
void compare_with_natural(QWidget* natural, QWidget* scaled, double factor, QStringList* faults)
{
    // Widgets are paired by path, so both windows must be built by the same code with the same
    // children in the same order.
    const QHash<QString, QWidget*> naturals = widgets_by_path(natural);
    const QHash<QString, QWidget*> scaleds = widgets_by_path(scaled);
    for (auto it = scaleds.cbegin(); it != scaleds.cend(); ++it) {
        QWidget* s = it.value();
        QWidget* n = naturals.value(it.key());
        // A widget found in only one window, or hidden in either, is skipped; the callers' page
        // switches decide what is visible.
        if (!n || !s->isVisibleTo(scaled) || !n->isVisibleTo(natural))
            continue;
        // The last two parts of the path, parent and widget, keep fault messages short.
        const QString name = it.key().section(QLatin1Char('/'), -2);
        // Fonts are drawn at whole pixel sizes, so each size is off by up to
        // a pixel; a text drawn relatively wider at the small size gets a
        // slightly smaller font, never much smaller; one the factor took
        // below the readable size may be brought back up to it.
        const double natural_pixels = QFontInfo(n->font()).pixelSize();
        const double scaled_pixels = QFontInfo(s->font()).pixelSize();
        // Example: 16 px natural at 0.612766 is 9.80 px; the scaled font may be from 7.33 px up to
        // 10.80 px, or up to smallest_readable_pixels where that is larger.
        const double largest = std::max(natural_pixels * factor + 1, double(smallest_readable_pixels));
        if (scaled_pixels > largest || scaled_pixels < natural_pixels * factor * 0.85 - 1)
            faults->append(QStringLiteral("%1: font %2 px, natural %3 px").arg(name).arg(scaled_pixels)
                               .arg(natural_pixels));
        // Geometry is relative to the parent, so the parent's own size is the frame; a widget that
        // already stuck out at natural size is not held to it.
        const QRect natural_parent(QPoint(), n->parentWidget()->size());
        const QRect scaled_parent(QPoint(), s->parentWidget()->size());
        if (natural_parent.contains(n->geometry()) && !scaled_parent.contains(s->geometry()))
            faults->append(QStringLiteral("%1: %2 outside its parent's %3")
                               .arg(name, QDebug::toString(s->geometry()), QDebug::toString(scaled_parent.size())));
        // The same check against the whole window, with each widget's top-left corner mapped into
        // its window.
        const QRect in_natural(n->mapTo(natural, QPoint()), n->size());
        const QRect in_scaled(s->mapTo(scaled, QPoint()), s->size());
        if (natural->rect().contains(in_natural) && !scaled->rect().contains(in_scaled))
            faults->append(QStringLiteral("%1: %2 outside the window").arg(name, QDebug::toString(in_scaled)));
        // Text is held to its room only where it fitted at natural size.
        if (text_overflow(n) <= 0 && text_overflow(s) > 0)
            faults->append(QStringLiteral("%1: text %2 px too wide").arg(name).arg(text_overflow(s)));
    }
}

// Waits until the window system has exposed the window, so sizes and grabs come from a laid-out
// window.
void show_and_wait(QWidget* w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

}  // namespace

class tst_widget_scaling : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Keeps the application running as test windows close.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void cleanup()
    {
        // Runs after every test function, a failed one included, so a factor set by one test never
        // reaches the next.
        set_window_scale(1.0);
    }

    // Lengths in style sheets; everything else in them stays as written.
    void style_sheet_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("scaled");
        const QString frame = QStringLiteral("border: 1px solid black; border-radius: 6px;");
        // 6 px times 0.75 is 4.5, written as 5, while the 1 px border stays 1 px.
        QTest::newRow("frame 0.75") << frame << 0.75 << "border: 1px solid black; border-radius: 5px;";
        // 6 x 0.6 = 3.6 gives 4; the 1 px border again stays 1 px.
        QTest::newRow("frame 0.6") << frame << 0.6 << "border: 1px solid black; border-radius: 4px;";
        const QString indicator = QStringLiteral("QCheckBox::indicator {\n width: 40px;\n height: 40px;\n}");
        QTest::newRow("indicator 0.75") << indicator << 0.75
                                        << "QCheckBox::indicator {\n width: 30px;\n height: 30px;\n}";
        QTest::newRow("indicator 0.6") << indicator << 0.6
                                       << "QCheckBox::indicator {\n width: 24px;\n height: 24px;\n}";
        QTest::newRow("zero stays zero") << "border: 0px;" << 0.6 << "border: 0px;";
        // -2 x 0.6 = -1.2 gives -1.
        QTest::newRow("negative") << "margin-left: -2px;" << 0.6 << "margin-left: -1px;";
        QTest::newRow("points 0.75") << "font: 12pt \"CMU Sans Serif\";" << 0.75 << "font: 9pt \"CMU Sans Serif\";";
        // Points keep their fraction, 12 x 0.6 = 7.2, while pixel lengths are whole.
        QTest::newRow("points 0.6") << "font-size: 12pt;" << 0.6 << "font-size: 7.2pt;";
        const QString colour = QStringLiteral("background-color: rgba(0, 78, 129,80);\n color: rgb(255, 255, 255);");
        // The numbers inside rgb() and rgba() are colour channels and stay as written.
        QTest::newRow("colours") << colour << 0.6 << colour;
        const QString picture = QStringLiteral("image: url(:/new/prefix1/figures/cv.png);");
        // The digit in the resource path is not a length.
        QTest::newRow("fitted picture") << picture << 0.6 << picture;
    }

    void style_sheet()
    {
        QFETCH(QString, sheet);
        QFETCH(double, factor);
        QFETCH(QString, scaled);
        QCOMPARE(scaled_style_sheet(sheet, factor), scaled);
    }

    // A background image is drawn at its own size; the sheet gets a copy at
    // the window's size.
    void background_image_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("size");
        QTest::newRow("0.75") << 0.75 << QSize(48, 48);
        QTest::newRow("0.6") << 0.6 << QSize(38, 38);
    }

    void background_image()
    {
        QFETCH(double, factor);
        QFETCH(QSize, size);
        const QString sheet = QStringLiteral("background:url(:/new/prefix1/xls-file.png);\n"
                                             "background-color:white; border: 1px solid black;");
        // The source is 64 x 64, so the rows expect 64 x 0.75 = 48 and 64 x 0.6 = 38.4, written as
        // 38.
        QCOMPARE(QImage(QStringLiteral(":/new/prefix1/xls-file.png")).size(), QSize(64, 64));
        const QString scaled = scaled_style_sheet(sheet, factor);
        // The url must stay the sheet's first declaration; the capture is the path of the resized
        // copy.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^background:url\\((.+)\\);\n")).match(scaled);
        QVERIFY2(m.hasMatch(), qPrintable(scaled));
        QCOMPARE(QImage(m.captured(1)).size(), size);
        // After that url the sheet is unchanged, its 1 px border included.
        QCOMPARE(scaled.mid(m.capturedEnd()), QStringLiteral("background-color:white; border: 1px solid black;"));
    }

    // The walk on a small form, one row per length it scales.
    void walk_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QVariant>("expected");
        // Rows are named by the reading and the factor, for example window size 0.75.
        const auto row = [](const char* what, double factor, const QVariant& expected) {
            QTest::addRow("%s %g", what, factor) << QString::fromLatin1(what) << factor << expected;
        };
        row("window size", 0.75, QSize(300, 225));
        row("window size", 0.6, QSize(240, 180));
        row("window limits", 0.75, QSize(300, 225));
        row("window limits", 0.6, QSize(240, 180));
        // Edges, not sizes: 10..111 becomes 8..83 at 0.75.
        row("label geometry", 0.75, QRect(8, 15, 75, 23));
        // At 0.6 the edges 10..111 and 20..51 become 6..67 and 12..31, rounded to the nearest
        // pixel, giving width 61 and height 19.
        row("label geometry", 0.6, QRect(6, 12, 61, 19));
        // Fixed sizes are rounded down (42.75 x 39.75) and hold the geometry.
        row("button size", 0.75, QSize(42, 39));
        // 57 x 0.6 = 34.2 and 53 x 0.6 = 31.8, both rounded down.
        row("button size", 0.6, QSize(34, 31));
        row("icon size", 0.75, QSize(30, 30));
        row("icon size", 0.6, QSize(24, 24));
        row("style sheet", 0.75, QStringLiteral("border: 1px solid black; border-radius: 5px;"));
        row("style sheet", 0.6, QStringLiteral("border: 1px solid black; border-radius: 4px;"));
        row("window font", 0.75, 9.0);
        row("window font", 0.6, 7.2);
        row("inherited font", 0.75, 9.0);
        row("inherited font", 0.6, 7.2);
        row("pixel font", 0.75, 15);
        row("pixel font", 0.6, 12);
        row("frame line", 0.75, 3);
        row("frame line", 0.6, 2);
        // Margins of 9 come out rounded down, 6.75 as 6 and 5.4 as 5; spacing 6 gives 4.5 and 3.6,
        // rounded down to 4 and 3.
        row("layout margins", 0.75, QVariant::fromValue(QMargins(6, 6, 6, 6)));
        row("layout margins", 0.6, QVariant::fromValue(QMargins(5, 5, 5, 5)));
        row("layout spacing", 0.75, 4);
        row("layout spacing", 0.6, 3);
        row("spacer", 0.75, QSize(30, 15));
        row("spacer", 0.6, QSize(24, 12));
        row("tree indentation", 0.75, 15);
        row("tree indentation", 0.6, 12);
        row("column widths", 0.75, QSize(75, 45));
        row("column widths", 0.6, QSize(60, 36));
        // Rows 30 high give 22.5, rounded down to 22, and 18.
        row("row height", 0.75, 22);
        row("row height", 0.6, 18);
    }

    void walk()
    {
        QFETCH(QString, what);
        QFETCH(double, factor);
        QFETCH(QVariant, expected);
        // A fresh form for each row, so no row sees another's scaling.
        small_form form;
        scale_widget_tree(&form.root, factor);
        // Maps each row's name to the reading it checks; a name without an entry fails the count
        // check below.
        const std::map<QString, std::function<QVariant()>> read = {
            {"window size", [&] { return QVariant(form.root.size()); }},
            {"window limits",
             [&] {
                 const QSize min = form.root.minimumSize();
                 // The minimum is returned only when it equals the maximum, so the row passes only
                 // if the window stays fixed-size; otherwise an invalid size never matches.
                 return QVariant(min == form.root.maximumSize() ? min : QSize());
             }},
            {"label geometry", [&] { return QVariant(form.title->geometry()); }},
            {"button size", [&] { return QVariant(form.button->size()); }},
            {"icon size", [&] { return QVariant(form.button->iconSize()); }},
            {"style sheet", [&] { return QVariant(form.button->styleSheet()); }},
            {"window font", [&] { return QVariant(form.root.font().pointSizeF()); }},
            {"inherited font", [&] { return QVariant(form.frame->font().pointSizeF()); }},
            {"pixel font", [&] { return QVariant(form.pixel_label->font().pixelSize()); }},
            {"frame line", [&] { return QVariant(form.frame->lineWidth()); }},
            {"layout margins", [&] { return QVariant::fromValue(form.grid->contentsMargins()); }},
            {"layout spacing",
             [&] {
                 const int spacing = form.grid->verticalSpacing();
                 // -1 when the two spacings differ, so both must scale alike.
                 return QVariant(form.grid->horizontalSpacing() == spacing ? spacing : -1);
             }},
            {"spacer", [&] { return QVariant(form.spacer->sizeHint()); }},
            {"tree indentation", [&] { return QVariant(form.tree->indentation()); }},
            {"column widths",
             [&] { return QVariant(QSize(form.table->columnWidth(0), form.table->columnWidth(1))); }},
            {"row height",
             [&] {
                 // The first and last rows must agree, so every row takes the same height.
                 return QVariant(form.table->rowHeight(0) == form.table->rowHeight(2) ? form.table->rowHeight(0) : -1);
             }},
        };
        QVERIFY(read.count(what));
        const QVariant actual = read.at(what)();
        // Doubles go through QCOMPARE's fuzzy comparison, so a size like 12 x 0.6 need not equal
        // 7.2 to the last bit.
        if (expected.typeId() == QMetaType::Double)
            QCOMPARE(actual.toDouble(), expected.toDouble());
        else
            QCOMPARE(actual, expected);
    }

    // Every font is scaled once, from the font the widget showed: a parent's
    // new font must not scale a child's twice, and a widget under a style
    // sheet, which keeps the font it had when the sheet was applied, is
    // scaled too.
    void fonts_are_scaled_once()
    {
        QWidget root;
        const QFont font = form_font(12);
        root.setFont(font);
        auto* family_only = new QWidget(&root);
        // Only the family is set, so the point size still comes from the root's 12; scaling must
        // give 9 and keep the family.
        family_only->setFont(QFont(QStringLiteral("CMU Serif")));
        auto* grandchild = new QLabel(QStringLiteral("a"), family_only);
        auto* sheet = new QFrame(&root);
        sheet->setStyleSheet(QStringLiteral("background-color: white;"));
        auto* under_sheet = new QLabel(QStringLiteral("b"), sheet);
        auto* spin = new QDoubleSpinBox(sheet);
        QFont spin_font = font;
        spin_font.setPointSize(14);
        spin->setFont(spin_font);
        // Polished before the walk, so the sheet has been applied and under_sheet shows the font
        // it will keep.
        for (QWidget* w : root.findChildren<QWidget*>())
            w->ensurePolished();
        const double under_sheet_points = under_sheet->font().pointSizeF();

        scale_widget_tree(&root, 0.75);
        QCOMPARE(root.font().pointSizeF(), 9.0);
        QCOMPARE(family_only->font().pointSizeF(), 9.0);
        QCOMPARE(family_only->font().family(), QStringLiteral("CMU Serif"));
        QCOMPARE(grandchild->font().pointSizeF(), 9.0);
        QCOMPARE(under_sheet->font().pointSizeF(), under_sheet_points * 0.75);
        // 14 pt times 0.75; the spin box's inner line edit must show the same 10.5.
        QCOMPARE(spin->font().pointSizeF(), 10.5);
        QCOMPARE(spin->findChild<QLineEdit*>()->font().pointSizeF(), 10.5);
    }

    // A sheet that scales to itself is not set again: that would restyle
    // everything below it, which for the main window's panels took longer
    // than building the form. The widgets Qt made for themselves (a table's
    // viewport and its header's) still show their maker's scaled font.
    void unchanged_sheets_are_not_set_again()
    {
        QWidget root;
        root.setFont(form_font(12));
        auto* outer = new QFrame(&root);
        auto* inner = new QFrame(outer);
        auto* table = new QTableWidget(2, 2, inner);
        auto* label = new QLabel(QStringLiteral("a"), inner);
        outer->setStyleSheet(QStringLiteral("background-color: white;"));
        // Neither sheet holds a length; the inner one, with numbers inside rgb(), must still come
        // out unchanged.
        inner->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
        for (QWidget* w : root.findChildren<QWidget*>())
            w->ensurePolished();

        // Counts the restylings of one widget.
        struct style_changes : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                count += event->type() == QEvent::StyleChange ? 1 : 0;
                return false;
            }
        } changes;
        // Watches a widget under both sheets, which setting either sheet again would restyle.
        label->installEventFilter(&changes);
        // Below a sheet a widget shows the application's font, not its
        // parent's, so the table's natural size is read, not assumed.
        const double table_points = table->font().pointSizeF();
        scale_widget_tree(&root, 0.75);
        // No StyleChange reached the label, so neither sheet was set again.
        QCOMPARE(changes.count, 0);
        QCOMPARE(inner->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));
        QCOMPARE(outer->font().pointSizeF(), 9.0);
        QCOMPARE(table->font().pointSizeF(), table_points * 0.75);
        // The viewport and the header carry the table's scaled font.
        QCOMPARE(table->viewport()->font(), table->font());
        QCOMPARE(table->horizontalHeader()->font(), table->font());
        QCOMPARE(table->horizontalHeader()->viewport()->font(), table->horizontalHeader()->font());
    }

    // Small fonts are drawn relatively wider; a text never ends up wider
    // than its natural width times the factor, and its font gives way only a
    // little for that.
    void text_keeps_its_proportion_data()
    {
        QTest::addColumn<double>("factor");
        QTest::newRow("1366x768") << 0.612766;
        QTest::newRow("1280x720") << 0.574468;
    }

    void text_keeps_its_proportion()
    {
        QFETCH(double, factor);
        QWidget root;
        const QStringList texts = {QStringLiteral("No device connected"), QStringLiteral("Frequency Distribution:"),
                                   QStringLiteral("Load\nProtocol")};
        QList<QLabel*> labels;
        // Three sizes times three texts: nine labels, each with its own font.
        for (int points : {9, 10, 12}) {
            for (const QString& text : texts) {
                auto* label = new QLabel(text, &root);
                label->setFont(form_font(points));
                labels.append(label);
            }
        }
        // Natural point sizes are read before the walk, which changes the fonts in place.
        const QList<double> natural_points = [&] {
            QList<double> p;
            for (QLabel* label : labels)
                p.append(label->font().pointSizeF());
            return p;
        }();

        scale_widget_tree(&root, factor);
        for (int i = 0; i < labels.size(); ++i) {
            const QFontMetricsF metrics(labels[i]->font());
            double width = 0;
            for (const QString& line : labels[i]->text().split(QLatin1Char('\n')))
                width = std::max(width, metrics.horizontalAdvance(line));
            // The natural metrics come from the scaled font with only the point size put back, so
            // family and every other setting match.
            const QFontMetricsF natural_metrics([&] {
                QFont f = labels[i]->font();
                f.setPointSizeF(natural_points[i]);
                return f;
            }());
            double natural = 0;
            for (const QString& line : labels[i]->text().split(QLatin1Char('\n')))
                natural = std::max(natural, natural_metrics.horizontalAdvance(line));
            // The widest line in the scaled font against the natural widest line times the factor,
            // with a tolerance for floating point only.
            QVERIFY2(width <= natural * factor + 1e-6, qPrintable(labels[i]->text()));
            // Example: 12 pt at 0.612766 allows from 6.250 pt up to 7.353 pt.
            QVERIFY(labels[i]->font().pointSizeF() <= natural_points[i] * factor + 1e-9);
            QVERIFY(labels[i]->font().pointSizeF() >= natural_points[i] * factor * 0.85);
        }
    }

    // The style's own lengths follow the factor: indicators and frames by
    // their pixel metrics, the parts of a spin box by its layout at natural
    // size.
    void style_lengths()
    {
        QWidget natural_root;
        auto* natural_spin = new QDoubleSpinBox(&natural_root);
        natural_spin->setGeometry(0, 0, 140, 31);
        QWidget root;
        auto* spin = new QDoubleSpinBox(&root);
        spin->setGeometry(0, 0, 140, 31);
        auto* check = new QCheckBox(QStringLiteral("vs OCP"), &root);
        // Read before the walk, from the unscaled style.
        const int indicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check);
        scale_widget_tree(&root, 0.6);

        QCOMPARE(check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check), qRound(indicator * 0.6));
        // 140 x 31 times 0.6 is 84 x 18.6, written as 84 x 19.
        QCOMPARE(spin->size(), QSize(84, 19));
        // Builds the option of a framed spin box with all its parts, so the style lays out arrows
        // and field as it would draw them.
        const auto part = [](QDoubleSpinBox* box, QStyle::SubControl sc) {
            QStyleOptionSpinBox option;
            option.initFrom(box);
            option.frame = true;
            option.subControls = QStyle::SC_All;
            return box->style()->subControlRect(QStyle::CC_SpinBox, &option, sc, box);
        };
        for (QStyle::SubControl sc : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxEditField}) {
            const QRect natural = part(natural_spin, sc);
            const QRect scaled = part(spin, sc);
            // Each part's left edge and width must lie within a pixel of the natural ones times
            // 0.6.
            QVERIFY2(std::abs(scaled.left() - natural.left() * 0.6) <= 1 &&
                         std::abs(scaled.width() - natural.width() * 0.6) <= 1,
                     qPrintable(QDebug::toString(natural) + QDebug::toString(scaled)));
        }
    }

    // One style, the application's, answers the widgets of a scaled window
    // scaled, also those made after the walk and the list a combo box pops
    // up, and every other window at natural size: no widget needs a style
    // of its own, and a new application style keeps the scaling.
    void one_style_for_the_application()
    {
        QWidget root;
        auto* check = new QCheckBox(QStringLiteral("vs OCP"), &root);
        auto* combo = new QComboBox(&root);
        combo->addItems({QStringLiteral("Ohm"), QStringLiteral("kOhm")});
        QWidget other;
        auto* other_check = new QCheckBox(QStringLiteral("vs OCP"), &other);
        // Natural metrics, read before the walk changes what the style answers for root's widgets.
        const int indicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check);
        const int frame = combo->view()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, combo->view());
        // Never below 1 px, so thin frames keep a pixel.
        const auto scaled = [](int natural) { return std::max(1, qRound(natural * 0.6)); };

        scale_widget_tree(&root, 0.6);
        // No widget got a style of its own, so the scaled answers come from the application's
        // style.
        for (QWidget* w : root.findChildren<QWidget*>())
            QVERIFY2(!w->testAttribute(Qt::WA_SetStyle), qPrintable(path_of(w, &root)));
        QCOMPARE(check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check), scaled(indicator));
        auto* later = new QCheckBox(QStringLiteral("later"), &root);
        QCOMPARE(later->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, later), scaled(indicator));
        QStyleOptionButton option;
        option.initFrom(later);  // asked by the option alone
        QCOMPARE(later->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, nullptr), scaled(indicator));
        QVERIFY(combo->view()->window() != &root);
        QCOMPARE(combo->view()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, combo->view()),
                 scaled(frame));
        QCOMPARE(other_check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, other_check), indicator);

        set_application_style(QStyleFactory::create(QStringLiteral("fusion")));
        QCOMPARE(check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check), scaled(indicator));
        QCOMPARE(other_check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, other_check), indicator);
    }

    void windows_are_scaled_once()
    {
        QWidget window;
        window.resize(400, 300);
        // At factor 1 fitting changes nothing and to_screen returns its argument.
        fit_to_screen(&window);
        QCOMPARE(window.size(), QSize(400, 300));
        QCOMPARE(to_screen(&window, QSize(65, 65)), QSize(65, 65));
        QCOMPARE(scale_of(&window), 1.0);

        set_window_scale(0.75);
        fit_to_screen(&window);
        // Called twice, the window shrinks once: 300 x 225, not 225 x 169.
        fit_to_screen(&window);
        QCOMPARE(window.size(), QSize(300, 225));
        // 65 x 0.75 = 48.75, rounded to 49.
        QCOMPARE(to_screen(&window, QSize(65, 65)), QSize(49, 49));
        QCOMPARE(scale_of(&window), 0.75);
    }

    // A window built hidden is scaled just before it first appears, by the
    // factor there was when it was built, and once.
    void hidden_windows_are_scaled_when_shown()
    {
        // Built at 0.75; the factor goes back to 1 before the window is first shown.
        set_window_scale(0.75);
        plot_settings window;
        const QSize natural = natural_size(&window);
        set_window_scale(1.0);
        QCOMPARE(scale_of(&window), 1.0);
        // Still hidden, it keeps its natural size and reports scale 1.
        QCOMPARE(window.size(), natural);

        show_and_wait(&window);
        QCOMPARE(scale_of(&window), 0.75);
        QVERIFY(std::abs(window.width() - natural.width() * 0.75) <= 1);
        const QSize shown = window.size();
        window.hide();
        show_and_wait(&window);
        QCOMPARE(window.size(), shown);
    }

    void natural_size_of_a_widget()
    {
        QWidget window;
        window.resize(800, 600);
        auto* child = new QWidget(&window);
        child->setGeometry(10, 10, 501, 401);
        QCOMPARE(natural_size(child), QSize(501, 401));
        scale_widget_tree(&window, 0.6);
        // 501 x 0.6 = 300.6 and 401 x 0.6 = 240.6, rounded to 301 x 241.
        QCOMPARE(child->size(), QSize(301, 241));
        // The size the walk set still gives back the exact 501 x 401; a size set by hand
        // afterwards is divided by the factor, so 300 x 240 gives 500 x 400.
        QCOMPARE(natural_size(child), QSize(501, 401));
        child->resize(300, 240);
        QCOMPARE(natural_size(child), QSize(500, 400));
    }

    // A scaled plot draws its fonts, pens and lengths scaled, and has its
    // natural settings back as soon as it has drawn.
    void plot_draws_scaled()
    {
        QWidget window;
        window.resize(600, 500);
        QCustomPlot* plot = styled_plot(&window);
        const drawn_values natural = drawn_values::of(plot);
        scale_widget_tree(&window, 0.6);
        drawn_values drawn;
        // afterLayout fires inside replot before the plot draws, so the lambda sees the values
        // used for drawing.
        connect(plot, &QCustomPlot::afterLayout, plot, [&] { drawn = drawn_values::of(plot); });
        plot->replot();

        QCOMPARE(drawn.label_points, 18 * 0.6);
        QCOMPARE(drawn.tick_label_points, 16 * 0.6);
        QCOMPARE(drawn.base_pen, 2.5 * 0.6);
        // Whole pixels at 0.6: tick 5 gives 3, sub-tick 3 gives 1.8 and so 2, padding 5 gives 3,
        // and the legend icon of 32 x 18 gives 19 x 10.
        QCOMPARE(drawn.tick_length, 3);
        QCOMPARE(drawn.sub_tick_length, 2);
        QCOMPARE(drawn.label_padding, 3);
        QCOMPARE(drawn.grid_pen, 2 * 0.6);
        QCOMPARE(drawn.legend_points, 12 * 0.6);
        QCOMPARE(drawn.legend_item_points, 12 * 0.6);
        QCOMPARE(drawn.legend_icon, QSize(19, 10));
        QCOMPARE(drawn.legend_border, 2 * 0.6);
        QCOMPARE(drawn.curve_pen, 2 * 0.6);
        QCOMPARE(drawn.marker_size, 9 * 0.6);
        QCOMPARE(drawn.marker_pen, 2 * 0.6);

        // Read after replot returns, the natural settings are back.
        const drawn_values after = drawn_values::of(plot);
        QCOMPARE(after.label_points, natural.label_points);
        QCOMPARE(after.base_pen, natural.base_pen);
        QCOMPARE(after.tick_length, natural.tick_length);
        QCOMPARE(after.legend_item_points, natural.legend_item_points);
        QCOMPARE(after.legend_icon, natural.legend_icon);
        QCOMPARE(after.curve_pen, natural.curve_pen);
        QCOMPARE(after.marker_size, natural.marker_size);
        QCOMPARE(after.marker_pen, natural.marker_pen);
    }

    // Data-point labels: a marker and a text item.
    void plot_items_draw_scaled()
    {
        QWidget window;
        QCustomPlot* plot = styled_plot(&window);
        auto* tracer = new QCPItemTracer(plot);
        tracer->setSize(6);
        tracer->setPen(QPen(Qt::black, 2));
        auto* text = new QCPItemText(plot);
        text->setFont(QFont(QStringLiteral("Arial"), 13));
        text->setPadding(QMargins(5, 0, 5, 0));
        scale_widget_tree(&window, 0.6);
        double tracer_size = 0, tracer_pen = 0, text_points = 0;
        QMargins padding;
        connect(plot, &QCustomPlot::afterLayout, plot, [&] {
            tracer_size = tracer->size();
            tracer_pen = tracer->pen().widthF();
            text_points = text->font().pointSizeF();
            padding = text->padding();
        });
        plot->replot();
        QCOMPARE(tracer_size, 6 * 0.6);
        QCOMPARE(tracer_pen, 2 * 0.6);
        QCOMPARE(text_points, 13 * 0.6);
        // Padding 5 gives 3, and a zero side stays zero.
        QCOMPARE(padding, QMargins(3, 0, 3, 0));
        // After the replot the tracer and the text have their natural size and padding again.
        QCOMPARE(tracer->size(), 6.0);
        QCOMPARE(text->padding(), QMargins(5, 0, 5, 0));
    }

    // A one-pixel pen stays one pixel: thinner lines would fade out.
    void thin_pens_keep_a_pixel()
    {
        QWidget window;
        QCustomPlot* plot = styled_plot(&window);
        // Scaled, width 1 would be 0.6; it must stay 1.
        plot->xAxis->setBasePen(QPen(Qt::black, 1));
        // Width 0 is Qt's cosmetic pen, one device pixel at any scale, and stays 0.
        plot->yAxis->setBasePen(QPen(Qt::black, 0));
        scale_widget_tree(&window, 0.6);
        double x = 0, y = -1;
        connect(plot, &QCustomPlot::afterLayout, plot, [&] {
            x = plot->xAxis->basePen().widthF();
            y = plot->yAxis->basePen().widthF();
        });
        plot->replot();
        QCOMPARE(x, 1.0);
        QCOMPARE(y, 0.0);
    }

    // A setting changed while the plot draws is the new setting, not put back.
    void settings_changed_while_drawing_stay()
    {
        QWidget window;
        QCustomPlot* plot = styled_plot(&window);
        scale_widget_tree(&window, 0.6);
        QFont changed(QStringLiteral("Arial"), 20);
        // Runs once, inside the first replot, while the plot holds its scaled settings.
        connect(plot, &QCustomPlot::afterLayout, plot, [&] { plot->xAxis->setLabelFont(changed); },
                Qt::SingleShotConnection);
        plot->replot();
        // The font set while drawing stays; the tick label font, left alone, gets its natural 16
        // pt back.
        QCOMPARE(plot->xAxis->labelFont(), changed);
        QCOMPARE(plot->xAxis->tickLabelFont().pointSizeF(), 16.0);
    }

    // The main window caps each legend at its natural contents before every
    // replot; at screen size the cap still holds the contents as drawn.
    void legend_cap_holds_its_contents()
    {
        QWidget window;
        QCustomPlot* plot = styled_plot(&window);
        // The cap is the legend's natural minimum size, as the main window sets it.
        plot->legend->setMaximumSize(plot->legend->minimumOuterSizeHint());
        scale_widget_tree(&window, 0.6);
        // Both are read during the replot, while the legend holds its scaled contents.
        QSize cap, needed;
        connect(plot, &QCustomPlot::afterLayout, plot, [&] {
            cap = plot->legend->maximumSize();
            needed = plot->legend->minimumOuterSizeHint();
        });
        plot->replot();
        QVERIFY2(cap.width() >= needed.width() && cap.height() >= needed.height(),
                 qPrintable(QDebug::toString(cap) + QDebug::toString(needed)));
        // It stays narrower than 400, so it still limits the legend.
        QVERIFY(cap.width() < 400);
    }

    // An export renders the plot at its natural size with its natural
    // settings: the same picture as from an unscaled window.
    void export_does_not_depend_on_the_screen()
    {
        QWidget natural_window;
        QCustomPlot* natural_plot = styled_plot(&natural_window);
        natural_plot->replot();
        QWidget window;
        QCustomPlot* plot = styled_plot(&window);
        // 500 x 400 times 0.612766 is 306.4 x 245.1, so 306 x 245 on screen.
        scale_widget_tree(&window, 0.612766);
        plot->replot();
        QCOMPARE(plot->size(), QSize(306, 245));
        const QRect screen_rect = plot->axisRect()->rect();

        // natural_size gives back the plot's 500 x 400 for the export.
        const QSize size = natural_size(plot);
        QCOMPARE(size, QSize(500, 400));
        // At device ratio 2 the export is 1000 x 800 and must match the unscaled plot pixel for
        // pixel.
        const QImage scaled = plot->toPixmap(size.width(), size.height(), 2.0).toImage();
        const QImage natural =
            natural_plot->toPixmap(natural_plot->width(), natural_plot->height(), 2.0).toImage();
        QCOMPARE(scaled.size(), QSize(1000, 800));
        QVERIFY(scaled == natural);

        // The plot's own Save Plot command, answered headless.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("plot.png"));
        {
            // The script lives only for this block, so its one path answer serves save_png alone.
            ondv_test::dialog_script script;
            script.answers = {ondv_test::path_answer(file)};
            plots::save_png(plot, &window);
        }
        // 2500 x 2000 is five times the natural 500 x 400, so the screen size plays no part.
        QCOMPARE(QImage(file).size(), QSize(2500, 2000));
        // The export leaves the on-screen axis rectangle as it was.
        QCOMPARE(plot->axisRect()->rect(), screen_rect);
    }

    // The whole main window on the two smallest screens it must fit, every
    // parameter page and plot tab in turn.
    void main_window_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("factor");
        QTest::newRow("1366x768") << 1366 << 768 << 0.612766;
        QTest::newRow("1280x720") << 1280 << 720 << 0.574468;
    }

    void main_window()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, factor);
        // The row's factor must be the one scale_factor_text gives for that screen.
        QCOMPARE(scale_factor_text(width, height), QString::number(factor));
        // With the painter at 1, the whole factor falls to the program itself.
        QCOMPARE(program_scale_factor(scale_factor(width, height), false), scale_factor(width, height));

        // scaled takes the factor in force when it is constructed; both windows are shown only
        // after the reset to 1.
        MainWindow natural;
        set_window_scale(scale_factor(width, height));
        MainWindow scaled;
        set_window_scale(1.0);
        show_and_wait(&natural);
        show_and_wait(&scaled);
        // Window frame included, the scaled window must fit the screen.
        QVERIFY(scaled.frameGeometry().width() <= width);
        QVERIFY(scaled.frameGeometry().height() <= height);

        QStringList faults;
        auto* pages = natural.findChild<QStackedWidget*>(QStringLiteral("protocol_widget"));
        auto* scaled_pages = scaled.findChild<QStackedWidget*>(QStringLiteral("protocol_widget"));
        auto* tabs = natural.findChild<QTabWidget*>(QStringLiteral("plot_tab"));
        auto* scaled_tabs = scaled.findChild<QTabWidget*>(QStringLiteral("plot_tab"));
        QVERIFY(pages && scaled_pages && tabs && scaled_tabs);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            scaled_pages->setCurrentIndex(page);
            // The tab page % count goes with each page, so while there are at least as many pages
            // as tabs, every tab is compared.
            tabs->setCurrentIndex(page % tabs->count());
            scaled_tabs->setCurrentIndex(page % tabs->count());
            // Lets the page and tab switch lay out before comparing.
            QCoreApplication::processEvents();
            compare_with_natural(&natural, &scaled, scale_factor(width, height), &faults);
        }
        // A fault that stays across pages is reported once.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The wizard's pictures come out the same from a scaled wizard.
    void wizard_exports_do_not_depend_on_the_screen()
    {
        QTemporaryDir folder;
        // Each call builds a fresh wizard at the factor then in force, with one path answer for
        // each of its two export buttons.
        const auto export_both = [&](const QString& tag) {
            project_wizard wizard;
            ondv_test::dialog_script script;
            script.answers = {ondv_test::path_answer(folder.filePath(tag + "-freq.png")),
                              ondv_test::path_answer(folder.filePath(tag + "-sch.png"))};
            ondv_test::child<QPushButton>(&wizard, "export_eis_freq")->click();
            ondv_test::child<QPushButton>(&wizard, "export_eis_sch")->click();
        };
        export_both(QStringLiteral("natural"));
        // The factor stays set for the scaled wizard; cleanup puts it back to 1.
        set_window_scale(scale_factor(1280, 720));
        export_both(QStringLiteral("scaled"));

        const QImage natural_freq(folder.filePath(QStringLiteral("natural-freq.png")));
        const QImage scaled_freq(folder.filePath(QStringLiteral("scaled-freq.png")));
        QVERIFY(!natural_freq.isNull());
        QCOMPARE(scaled_freq.size(), natural_freq.size());
        QVERIFY(scaled_freq == natural_freq);
        // This export has a fixed pixel size, whatever the factor.
        QCOMPARE(QImage(folder.filePath(QStringLiteral("natural-sch.png"))).size(), QSize(4763, 3138));
        QCOMPARE(QImage(folder.filePath(QStringLiteral("scaled-sch.png"))).size(), QSize(4763, 3138));
    }

    // On the smallest screen the lists that combo boxes open over their
    // window, and the device window's values, draw text of at least 8 px,
    // though the windows' own fonts are smaller.
    void small_texts_stay_readable_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"main window", "fit window", "plot settings", "wizard", "frequency list", "device window", "utilities"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void small_texts_stay_readable()
    {
        QFETCH(QString, window);
        const std::map<QString, std::function<QWidget*()>> make = {
            {"main window", [] { return new MainWindow; }},
            {"fit window", [] { return new eis_fit(nullptr); }},
            {"plot settings", [] { return new plot_settings(nullptr); }},
            {"wizard", [] { return new project_wizard(nullptr); }},
            {"frequency list", [] { return new frequency_list(nullptr); }},
            {"device window", [] { return new device_settings(nullptr); }},
            {"utilities", [] { return new analyse_window(nullptr); }},
        };
        // Built at the 1280 x 720 factor, then the factor goes back to 1.
        set_window_scale(scale_factor(1280, 720));
        const std::unique_ptr<QWidget> w(make.at(window)());
        set_window_scale(1.0);
        // Four placeholder texts give the value labels checked below something to measure.
        if (auto* device = qobject_cast<device_settings*>(w.get()))
            device->get_device_info(QStringList(4, QStringLiteral("Not connected")));
        show_and_wait(w.get());

        QStringList faults;
        int lists = 0;
        for (QComboBox* combo : w->findChildren<QComboBox*>()) {
            // Empty boxes, and boxes whose names start with qt_, are skipped and not counted.
            if (combo->count() == 0 || combo->objectName().startsWith(QLatin1String("qt_")))
                continue;
            ++lists;
            // The list as it opens: its own font, or an item's own.
            combo->showPopup();
            QAbstractItemView* view = combo->view();
            QTRY_VERIFY(view->isVisible());
            // Qt's menu-like list draws an item without a font of its own in
            // the combo box's font, a plain list in the list's.
            const bool menu_like = view->itemDelegate()->inherits("QComboMenuDelegate");
            for (int i = 0; i < combo->count(); ++i) {
                const QModelIndex item = view->model()->index(i, combo->modelColumn());
                const QVariant own = item.data(Qt::FontRole);
                // An item's own font if it has one, otherwise the font its delegate draws with.
                const QFont drawn = own.isValid() ? own.value<QFont>() : menu_like ? combo->font() : view->font();
                if (QFontInfo(drawn).pixelSize() < 8)
                    faults << QStringLiteral("%1 item %2: %3 px")
                                  .arg(combo->objectName())
                                  .arg(i)
                                  .arg(QFontInfo(drawn).pixelSize());
            }
            // Nor is a text in a font larger than the box's cut for want of
            // width (Qt sizes the list by the box's font).
            bool larger = false;
            for (int i = 0; i < combo->count(); ++i) {
                const QVariant own = combo->itemData(i, Qt::FontRole);
                larger |= own.isValid() &&
                          QFontInfo(own.value<QFont>()).pixelSize() > QFontInfo(combo->font()).pixelSize();
            }
            // The width the items need against the list's visible width, checked only when an
            // item's font is larger than the box's.
            const int needed = view->sizeHintForColumn(combo->modelColumn());
            if (larger && needed > view->viewport()->width())
                faults << QStringLiteral("%1: list %2 px wide, its items need %3")
                              .arg(combo->objectName())
                              .arg(view->viewport()->width())
                              .arg(needed);
            combo->hidePopup();
            // Closed before the next box opens.
            QTRY_VERIFY(!view->isVisible());
        }
        if (window == "device window") {
            for (const char* name : {"serial_number", "model", "hw_version", "fw_version"}) {
                auto* value = ondv_test::child<QLabel>(w.get(), name);
                if (QFontInfo(value->font()).pixelSize() < 8)
                    faults << QStringLiteral("%1: %2 px").arg(name).arg(QFontInfo(value->font()).pixelSize());
                if (text_overflow(value) > 0)
                    faults << QStringLiteral("%1: text %2 px too wide").arg(name).arg(text_overflow(value));
            }
        } else {
            // Every window but the device window must have at least one list, so the check is not
            // empty.
            QVERIFY(lists > 0);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every other window of the program on a 1366 x 768 screen.
    void tool_windows_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name : {"fit window", "plot settings", "wizard", "frequency list", "device window",
                                 "update window", "utilities"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void tool_windows()
    {
        QFETCH(QString, window);
        const std::map<QString, std::function<QWidget*()>> make = {
            {"fit window", [] { return new eis_fit(nullptr); }},
            {"plot settings", [] { return new plot_settings(nullptr); }},
            {"wizard", [] { return new project_wizard(nullptr); }},
            {"frequency list", [] { return new frequency_list(nullptr); }},
            {"device window", [] { return new device_settings(nullptr); }},
            {"update window", [] { return new update_window(nullptr); }},
            {"utilities", [] { return new analyse_window(nullptr); }},
        };
        const double factor = scale_factor(1366, 768);
        const std::unique_ptr<QWidget> natural(make.at(window)());
        set_window_scale(factor);
        const std::unique_ptr<QWidget> scaled(make.at(window)());
        set_window_scale(1.0);
        show_and_wait(natural.get());
        show_and_wait(scaled.get());
        // Window frame included, the scaled window must fit the 1366 x 768 screen.
        QVERIFY(scaled->frameGeometry().width() <= 1366 && scaled->frameGeometry().height() <= 768);
        // As wide as scaled, or as a window manager needs to show its title
        // whole where that is wider.
        const double width = std::max(natural->width() * factor, double(title_bar_width(scaled.get())));
        QVERIFY2(std::abs(scaled->width() - width) <= 1, qPrintable(QString::number(scaled->width())));
        // The height must lie within a pixel of natural times factor.
        QVERIFY(std::abs(scaled->height() - natural->height() * factor) <= 1);

        QStringList faults;
        // Windows with a stacked widget named pages are compared page by page; the others once.
        QList<QStackedWidget*> pages = natural->findChildren<QStackedWidget*>(QStringLiteral("pages"));
        QList<QStackedWidget*> scaled_pages = scaled->findChildren<QStackedWidget*>(QStringLiteral("pages"));
        const int count = pages.isEmpty() ? 1 : pages.first()->count();
        for (int page = 0; page < count; ++page) {
            if (!pages.isEmpty()) {
                pages.first()->setCurrentIndex(page);
                scaled_pages.first()->setCurrentIndex(page);
                QCoreApplication::processEvents();
            }
            compare_with_natural(natural.get(), scaled.get(), factor, &faults);
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

ONDV_TEST_MAIN(tst_widget_scaling)
#include "tst_widget_scaling.moc"
