#include <QtTest>
#include <QtWidgets>

#include <memory>

#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "app/working_state.h"
#include "calculators/analyse_window.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "fitting/eis_fit.h"
#include "instrument/device_settings.h"
#include "instrument/port_rule.h"
#include "instrument/update_window.h"
#include "setup/frequency_list.h"
#include "setup/project_wizard.h"
#include "setup/settings_file.h"
#include "styling/plot_settings.h"
#include "widgets/widget_scaling.h"

#include <qcustomplot.h>

// Every window and wizard page at its natural size, with the program's own
// fonts: no text cut off by its widget, no widget cut off by its parent, no
// input covered by another, and the open list of every combo box shows its
// highlighted item readably.
class tst_readability : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void main_window_data();
    void main_window();
    void data_tables_fit_their_tab_data();
    void data_tables_fit_their_tab();
    void tool_windows_data();
    void tool_windows();
    void wizard_pages_data();
    void wizard_pages();
    void utilities_values_fit();
    void combo_lists_show_their_highlight_data();
    void combo_lists_show_their_highlight();
    void pictures_keep_their_shape();
    void texts_readable_on_the_smallest_screen_data();
    void texts_readable_on_the_smallest_screen();

private:
    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
};

namespace {

// Widgets of the forms; Qt's own parts of compound widgets ("qt_...") and
// unnamed helpers are left to their owners.
bool is_form_widget(const QWidget* w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

bool shown(const QWidget* w, const QWidget* root) { return w->isVisibleTo(const_cast<QWidget*>(root)); }

QString name_of(const QWidget* w) { return w->objectName() + " (" + w->metaObject()->className() + ")"; }

QString text_without_mnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// The width a widget needs to show its text whole, or -1 where that is not
// a question (no text, wrapped text, a picture).
int needed_width(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
            return -1;
        return label->sizeHint().width();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return -1;
        // The style's minimum width of a push button is no text of its own.
        QStyleOptionButton option;
        option.initFrom(button);
        const int frame = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
                          + 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return button->fontMetrics().horizontalAdvance(text_without_mnemonic(button->text())) + icon + frame;
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* button = static_cast<const QAbstractButton*>(w);
        return button->text().isEmpty() ? -1 : button->sizeHint().width();
    }
    return -1;
}

// The space the value of a spin box or the current item of a combo box is
// drawn in, and the width of that text.
bool value_fits(const QWidget* w, QString* why)
{
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
        const QLineEdit* edit = spin->findChild<QLineEdit*>();
        const int room = edit ? edit->width() - 4 : spin->width();
        const int need = spin->fontMetrics().horizontalAdvance(spin->text());
        if (need > room) {
            *why = QStringLiteral("value \"%1\" needs %2 px, has %3").arg(spin->text()).arg(need).arg(room);
            return false;
        }
        return true;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && !qobject_cast<const QFontComboBox*>(w)) {
        // Any item may become the one shown. (A font chooser lists whatever
        // the machine has installed.)
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const int need = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (need > field.width()) {
                *why = QStringLiteral("item \"%1\" needs %2 px, has %3").arg(combo->itemText(i)).arg(need).arg(field.width());
                return false;
            }
        }
    }
    return true;
}

// The part of a widget that shows something, in its parent's coordinates:
// a label's or a check box's text where its alignment puts it, the whole
// widget otherwise.
QRect drawn_rect(const QWidget* w)
{
    QSize size;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QRect area = w->rect();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap() || !label->pixmap().isNull())
            return w->geometry();
        size = label->sizeHint();
        alignment = label->alignment();
        area = label->contentsRect();
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        size = w->sizeHint();
    } else {
        return w->geometry();
    }
    const QRect inside = QStyle::alignedRect(w->layoutDirection(), alignment, size.boundedTo(area.size()), area);
    return inside.translated(w->pos());
}

bool is_input_or_text(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QGroupBox*>(w);
}

// Everything found wrong below root, one line each.
QStringList faults_below(QWidget* root, bool check_overlap)
{
    QStringList faults;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!is_form_widget(w) || !shown(w, root) || w->isWindow())
            continue;
        QWidget* parent = w->parentWidget();
        // Cut off by its parent: a part of it lies outside the parent's area.
        // Scroll areas show their contents in parts by design.
        if (parent && !qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
            !parent->rect().contains(drawn_rect(w)))
            faults << QStringLiteral("%1 reaches outside %2: %3,%4 %5x%6 in %7x%8")
                          .arg(name_of(w), name_of(parent))
                          .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                          .arg(parent->width()).arg(parent->height());
        const int need = needed_width(w);
        if (need > w->width())
            faults << QStringLiteral("%1 cuts its text: needs %2 px, has %3").arg(name_of(w)).arg(need).arg(w->width());
        // A help text is read whole, without scrolling.
        if (const auto* help = qobject_cast<const QPlainTextEdit*>(w); help && help->isReadOnly() &&
                                                                     help->verticalScrollBar()->maximum() > 0)
            faults << QStringLiteral("%1 needs scrolling to show its text").arg(name_of(w));
        QString why;
        if (!value_fits(w, &why))
            faults << QStringLiteral("%1 cuts its %2").arg(name_of(w), why);
    }
    if (check_overlap) {
        // Texts and inputs side by side must not cover each other; pictures
        // and frames may carry texts drawn over them.
        QList<QWidget*> parts;
        for (QWidget* w : all)
            if (is_form_widget(w) && shown(w, root) && is_input_or_text(w))
                parts.append(w);
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                if (parts[i]->parentWidget() == parts[j]->parentWidget() &&
                    drawn_rect(parts[i]).intersects(drawn_rect(parts[j])))
                    faults << QStringLiteral("%1 and %2 cover each other").arg(name_of(parts[i]), name_of(parts[j]));
    }
    return faults;
}

// The faults of a window with every page of its stacks and tabs shown in
// turn, each named after the page.
QStringList faults_on_every_page(QWidget* root, bool check_overlap)
{
    QStringList faults = faults_below(root, check_overlap);
    for (QStackedWidget* stack : root->findChildren<QStackedWidget*>()) {
        const int shown_before = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            if (i == shown_before)
                continue;
            stack->setCurrentIndex(i);
            QCoreApplication::processEvents();
            for (const QString& f : faults_below(stack->currentWidget(), check_overlap))
                faults << stack->currentWidget()->objectName() + ": " + f;
        }
        stack->setCurrentIndex(shown_before);
    }
    faults.removeDuplicates();
    return faults;
}

// A new window of the program, by the name its rows use.
std::unique_ptr<QWidget> make_window(const QString& which)
{
    if (which == "utilities")
        return std::make_unique<analyse_window>();
    if (which == "frequency list")
        return std::make_unique<frequency_list>();
    if (which == "device")
        return std::make_unique<device_settings>();
    if (which == "firmware progress")
        return std::make_unique<update_window>();
    if (which == "plot settings")
        return std::make_unique<plot_settings>();
    if (which == "wizard")
        return std::make_unique<project_wizard>();
    return std::make_unique<eis_fit>();
}

const QStringList tool_window_names = {"utilities", "frequency list", "device", "firmware progress", "plot settings",
                                       "fit"};

void show_and_settle(QWidget* w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace

void tst_readability::initTestCase()
{
    settings_file::use_path(dir.filePath("none.ondvsettings"));
    qputenv(port_rule::env_variable, dir.filePath("no-port").toLocal8Bit());
    window = std::make_unique<MainWindow>();
    show_and_settle(window.get());
}

void tst_readability::cleanupTestCase()
{
    window.reset();
    settings_file::use_path({});
    qunsetenv(port_rule::env_variable);
}

void tst_readability::main_window_data()
{
    QTest::addColumn<int>("technique");
    const char* names[] = {"EIS", "CV", "DPV", "amperometry", "LIA potential", "LIA current", "potentiometry",
                           "switch mode"};
    for (int i = 0; i < 8; ++i)
        QTest::newRow(names[i]) << i;
}

void tst_readability::main_window()
{
    QFETCH(int, technique);
    ondv_test::child<QComboBox>(window.get(), "protocol_box")->setCurrentIndex(technique);
    QCoreApplication::processEvents();
    const QStringList faults = faults_below(ondv_test::child<QWidget>(window.get(), "frame_4"), false);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void tst_readability::data_tables_fit_their_tab_data()
{
    QTest::addColumn<QString>("table");
    for (const char* name : {"tableWidget", "tableWidget_cv", "tableWidget_ampero", "tableWidget_potentio"})
        QTest::newRow(name) << QString(name);
}

void tst_readability::data_tables_fit_their_tab()
{
    QFETCH(QString, table);
    auto* tabs = ondv_test::child<QTabWidget>(window.get(), "plot_tab");
    QWidget* data_tab = ondv_test::child<QWidget>(window.get(), "analysis_tab");
    tabs->setCurrentWidget(data_tab);
    QCoreApplication::processEvents();
    auto* t = ondv_test::child<QTableWidget>(window.get(), qPrintable(table));
    const bool inside = data_tab->rect().contains(t->geometry());
    tabs->setCurrentIndex(0);
    QVERIFY(inside);
}

void tst_readability::tool_windows_data()
{
    QTest::addColumn<QString>("which");
    for (const QString& name : tool_window_names)
        QTest::newRow(qPrintable(name)) << name;
}

void tst_readability::tool_windows()
{
    QFETCH(QString, which);
    const std::unique_ptr<QWidget> w = make_window(which);
    show_and_settle(w.get());
    const bool laid_out_by_hand = which == "utilities" || which == "frequency list";
    const QStringList faults = faults_on_every_page(w.get(), laid_out_by_hand);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void tst_readability::wizard_pages_data()
{
    QTest::addColumn<int>("page");
    project_wizard wizard;
    auto* pages = ondv_test::child<QStackedWidget>(&wizard, "pages");
    for (int i = 0; i < pages->count(); ++i)
        QTest::newRow(qPrintable(pages->widget(i)->objectName())) << i;
}

void tst_readability::wizard_pages()
{
    QFETCH(int, page);
    project_wizard wizard;
    show_and_settle(&wizard);
    auto* pages = ondv_test::child<QStackedWidget>(&wizard, "pages");
    pages->setCurrentIndex(page);
    QCoreApplication::processEvents();
    QStringList faults = faults_below(pages->currentWidget(), true);
    // The page shows only where the stack is not covered by the buttons.
    for (const char* button : {"cancel", "back", "next"}) {
        const QWidget* b = ondv_test::child<QWidget>(&wizard, button);
        const QRect button_rect(b->mapTo(&wizard, QPoint(0, 0)), b->size());
        for (QWidget* w : pages->currentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect drawn = drawn_rect(w);
            const QRect on_window(w->parentWidget()->mapTo(&wizard, drawn.topLeft()), drawn.size());
            if (is_form_widget(w) && shown(w, &wizard) && on_window.intersects(button_rect))
                faults << QStringLiteral("%1 lies under the button %2").arg(name_of(w), button);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void tst_readability::utilities_values_fit()
{
    // Every value box of the calculators shows ten digits and five decimals.
    analyse_window w;
    show_and_settle(&w);
    for (QDoubleSpinBox* spin : w.findChildren<QDoubleSpinBox*>()) {
        spin->setValue(std::min(spin->maximum(), 1234567890.12345));
        QString why;
        QVERIFY2(value_fits(spin, &why), qPrintable(spin->objectName() + ": " + why));
    }
}

void tst_readability::combo_lists_show_their_highlight_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("combo");
    for (QComboBox* c : window->findChildren<QComboBox*>())
        if (is_form_widget(c) && c->count() > 1)
            QTest::newRow(qPrintable("main window: " + c->objectName())) << QString("main window") << c->objectName();
    for (const QString& which : tool_window_names + QStringList{"wizard"}) {
        const std::unique_ptr<QWidget> w = make_window(which);
        // A list that cannot be opened (a disabled box) shows no highlight.
        for (QComboBox* c : w->findChildren<QComboBox*>())
            if (is_form_widget(c) && c->count() > 1 && c->isEnabledTo(w.get()))
                QTest::newRow(qPrintable(which + ": " + c->objectName())) << which << c->objectName();
    }
}

void tst_readability::combo_lists_show_their_highlight()
{
    QFETCH(QString, which);
    QFETCH(QString, combo);
    std::unique_ptr<QWidget> tool;
    QWidget* w = window.get();
    if (which != "main window") {
        tool = make_window(which);
        show_and_settle(tool.get());
        w = tool.get();
    }
    auto* c = ondv_test::child<QComboBox>(w, qPrintable(combo));
    // A list on a page not shown is opened where it stands.
    for (QWidget* p = c->parentWidget(); p && p != w; p = p->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(p->parentWidget()))
            stack->setCurrentWidget(p);
    QAbstractItemView* view = c->view();
    c->showPopup();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex item = view->model()->index(c->currentIndex() == 1 ? 0 : 1, c->modelColumn());
    view->setCurrentIndex(item);
    view->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
    QCoreApplication::processEvents();
    const QRect rect = view->visualRect(item) & view->viewport()->rect();
    const QImage image = view->viewport()->grab(rect).toImage();
    c->hidePopup();
    // The item's text stands out from its highlight: the darkest and the
    // lightest pixel of the item differ clearly in lightness.
    int lightest = 0, darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int l = qGray(image.pixel(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    QVERIFY2(lightest - darkest >= 128, qPrintable(QString("lightness %1 to %2").arg(darkest).arg(lightest)));
}

// A picture drawn from a style sheet's image is fitted into its widget with
// its own shape: a widget of another shape shows it small ("a squashed
// plot" under the wizard's axis choice). Every picture fills most of its
// widget.
void tst_readability::pictures_keep_their_shape()
{
    QStringList faults;
    int pictures = 0;
    const std::unique_ptr<QWidget> wizard = make_window("wizard");
    static const QRegularExpression image(QStringLiteral("(?:^|[;\\s])image:\\s*url\\(([^)]+)\\)"));
    for (QWidget* w : wizard->findChildren<QWidget*>()) {
        const QRegularExpressionMatch m = image.match(w->styleSheet());
        if (!m.hasMatch())
            continue;
        ++pictures;
        const QSize natural = QImage(m.captured(1)).size();
        QVERIFY2(!natural.isEmpty(), qPrintable(m.captured(1)));
        const QSize drawn = natural.scaled(w->size(), Qt::KeepAspectRatio);
        const double filled = double(drawn.width()) * drawn.height() / (double(w->width()) * w->height());
        if (filled < 0.75)
            faults << QStringLiteral("%1: the picture fills %2 % of its %3 x %4")
                          .arg(w->objectName())
                          .arg(qRound(filled * 100))
                          .arg(w->width())
                          .arg(w->height());
    }
    QVERIFY(pictures > 20);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

namespace {

// The widgets that draw a text of their own, and the texts.
QStringList texts_drawn_by(const QWidget* w)
{
    QStringList texts;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->pixmap().isNull())
            texts << label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        texts << button->text();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        texts << combo->currentText();
    } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
        texts << spin->text();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        texts << group->title();
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    } else if (const auto* header = qobject_cast<const QHeaderView*>(w); header && header->model()) {
        for (int i = 0; i < header->count(); ++i)
            texts << header->model()->headerData(i, header->orientation()).toString();
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w); edit && !edit->parentWidget()->inherits("QAbstractSpinBox")
                                                                     && !edit->parentWidget()->inherits("QComboBox")) {
        texts << edit->text();
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        texts << plain->toPlainText();
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()
                                                                          && view->model()->rowCount() > 0) {
        texts << view->model()->index(0, 0).data().toString();
    }
    texts.removeAll(QString());
    return texts;
}

// Why a text would be cut in `font` in the room its widget has now; empty
// when it would not be.
QString cut_in(QWidget* w, const QFont& font)
{
    const QFont own = w->font();
    w->setFont(font);
    QString why;
    // A text is as tall as its font's pixel size.
    const QFontMetrics metrics(font);
    const int height = QFontInfo(font).pixelSize();
    const int need = needed_width(w);
    if (need > w->width())
        why = QStringLiteral("needs %1 px of width, has %2").arg(need).arg(w->width());
    else if (!value_fits(w, &why))
        ;
    else if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
        for (int i = 0; i < header->count() && why.isEmpty(); ++i) {
            const QString text = header->model()->headerData(i, header->orientation()).toString();
            const int room = header->orientation() == Qt::Horizontal ? header->sectionSize(i) : header->width();
            if (!header->isSectionHidden(i) && metrics.horizontalAdvance(text) + 4 > room)
                why = QStringLiteral("heading \"%1\" needs %2 px, has %3").arg(text).arg(metrics.horizontalAdvance(text) + 4).arg(room);
        }
    } else if (const auto* label = qobject_cast<const QLabel*>(w); label && label->wordWrap()
                                                                   && label->heightForWidth(label->width()) > label->height()) {
        why = QStringLiteral("wrapped, needs %1 px of height, has %2").arg(label->heightForWidth(label->width())).arg(label->height());
    } else if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap()
                                                                   && label->sizeHint().height() > label->height()) {
        why = QStringLiteral("needs %1 px of height, has %2").arg(label->sizeHint().height()).arg(label->height());
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(w); view && !qobject_cast<const QHeaderView*>(w)) {
        const QRect row = view->visualRect(view->model()->index(0, 0));
        if (!row.isEmpty() && height > row.height())
            why = QStringLiteral("needs %1 px of height, its rows have %2").arg(height).arg(row.height());
    } else if (height > w->height()) {
        why = QStringLiteral("needs %1 px of height, has %2").arg(height).arg(w->height());
    }
    w->setFont(own);
    return why;
}

// The fonts a plot draws its texts in while it is drawn on the screen.
QList<QFont> drawn_plot_fonts(QCustomPlot* plot)
{
    QList<QFont> fonts;
    QObject::connect(plot, &QCustomPlot::afterLayout, plot, [&fonts, plot] {
        for (QCPAxis* axis : plot->axisRect()->axes())
            if (axis->visible())
                fonts << axis->tickLabelFont() << axis->labelFont();
        if (plot->legend && plot->legend->visible())
            fonts << plot->legend->font();
    }, Qt::SingleShotConnection);
    plot->replot();
    return fonts;
}

struct text_survey {
    int smallest = 1000;
    QStringList too_small;  // had room for 8 px
    QStringList cannot_grow;  // 8 px would be cut

    void look_below(QWidget* root, const QString& where)
    {
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root) || w->window() != root->window())
                continue;
            if (w->objectName().startsWith(QLatin1String("qt_")) && !qobject_cast<QHeaderView*>(w)
                && !qobject_cast<QTabBar*>(w))
                continue;
            const QStringList texts = texts_drawn_by(w);
            if (texts.isEmpty())
                continue;
            const int pixels = QFontInfo(w->font()).pixelSize();
            smallest = std::min(smallest, pixels);
            if (pixels >= smallest_readable_pixels)
                continue;
            const QString name = where + name_of(w) + " \"" + texts.first().left(24) + "\"";
            const QString why = cut_in(w, readable_font(w->font()));
            if (why.isEmpty())
                too_small << QStringLiteral("%1: %2 px, and has room for %3").arg(name).arg(pixels).arg(smallest_readable_pixels);
            else
                cannot_grow << QStringLiteral("%1: %2 px; at %3 px it %4").arg(name).arg(pixels).arg(smallest_readable_pixels).arg(why);
        }
        for (QCustomPlot* plot : root->findChildren<QCustomPlot*>())
            if (plot->isVisibleTo(root))
                for (const QFont& font : drawn_plot_fonts(plot)) {
                    const int pixels = QFontInfo(font).pixelSize();
                    smallest = std::min(smallest, pixels);
                    if (pixels < smallest_readable_pixels)
                        too_small << QStringLiteral("%1%2: plot text %3 px").arg(where, plot->objectName()).arg(pixels);
                }
    }
};

}  // namespace

void tst_readability::texts_readable_on_the_smallest_screen_data()
{
    QTest::addColumn<QString>("which");
    for (const char* name : {"main window", "wizard", "fit", "device", "firmware progress", "frequency list",
                             "plot settings", "utilities"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// At 1280 x 720 the windows draw every text at least 8 px tall where its
// widget has the room for it; the texts that would be cut at 8 px are named
// with the reason, and the smallest text of the window is reported.
void tst_readability::texts_readable_on_the_smallest_screen()
{
    QFETCH(QString, which);
    set_window_scale(scale_factor(1280, 720));
    std::unique_ptr<QWidget> w = which == "main window" ? std::make_unique<MainWindow>() : make_window(which);
    set_window_scale(1.0);
    if (auto* device = qobject_cast<device_settings*>(w.get()))
        device->get_device_info(QStringList(4, QStringLiteral("Not connected")));
    show_and_settle(w.get());
    // The main window's style popup, shown as a click on an experiment shows it.
    if (auto* popup = w->findChild<QWidget*>(QStringLiteral("popup_frame")))
        popup->show();

    // A page is laid out once the events of its showing have been handled,
    // and its texts are sized for the room it then gives them.
    const auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    text_survey survey;
    survey.look_below(w.get(), {});
    // Every page of every stack and tab widget in turn.
    for (QStackedWidget* stack : w->findChildren<QStackedWidget*>()) {
        if (!stack->isVisibleTo(w.get()))
            continue;
        const int shown_before = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            settle();
            survey.look_below(stack->currentWidget(), stack->currentWidget()->objectName() + ": ");
        }
        stack->setCurrentIndex(shown_before);
    }
    survey.too_small.removeDuplicates();
    survey.cannot_grow.removeDuplicates();
    qInfo().noquote() << which << "at 1280 x 720: smallest text" << survey.smallest << "px";
    for (const QString& line : survey.cannot_grow)
        qInfo().noquote() << "  cannot grow:" << line;
    QVERIFY2(survey.too_small.isEmpty(), qPrintable(survey.too_small.join('\n')));
}

ONDV_TEST_MAIN(tst_readability)
#include "tst_readability.moc"
