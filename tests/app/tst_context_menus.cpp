// The right-click menus of the main window's plots, the fit window's plots
// and the experiment tree, driven as a user drives them: the real menu pops
// up, an entry is clicked, and the real modal dialog it opens is answered
// with Escape or OK from inside the dialog's own event loop. The menu and the
// chosen entry must still exist while the dialog is open, the command must
// finish, and the menu must be gone afterwards.

#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/real_dialogs.h"
#include "common/test_main.h"
#include "fitting/eis_fit.h"
#include "store/tree_fixture.h"

using ondv_test::dialog_step;
using tree_test::window_fixture;

namespace {

QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// One point, so that every plot of the EIS tab has a curve.
QString eis_text()
{
    return QStringLiteral("Ondravela VQX-Apex\nElectrochemical Impedance Spectroscopy\nDate,2025-03-01 14:05:09\n"
                          "n\nbias,5\namp,10\n\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n"
                          "1500,125,-15,120.5,33\n50,300,-40,250,190\n");
}

struct range {
    QCPRange x;
    QCPRange y;
    bool operator==(const range&) const = default;
};

range range_of(const QCustomPlot* p) { return {p->xAxis->range(), p->yAxis->range()}; }

}  // namespace

class tst_context_menus : public QObject {
    Q_OBJECT

    std::unique_ptr<window_fixture> f;

    MainWindow* w() { return f->window.get(); }

    template <class T>
    T* widget(QWidget* root, const char* name)
    {
        return ondv_test::child<T>(root, name);
    }

    // Shows the page that holds a plot of the main window: its tab and, on
    // the EIS tab, the Nyquist or the Bode page.
    void show_main_plot(const QString& name)
    {
        static const QMap<QString, int> tabs{{"plot_eis", 0},  {"plot_amp", 0},    {"plot_phase", 0},
                                             {"plot_volt", 1}, {"plot_ampero", 2}, {"plot_potentio", 3}};
        widget<QTabWidget>(w(), "plot_tab")->setCurrentIndex(tabs.value(name));
        if (tabs.value(name) == 0)
            widget<QStackedWidget>(w(), "eis_window")->setCurrentIndex(name == "plot_eis" ? 1 : 0);
    }

    // Right-clicks `target` (a plot, or the tree), clicks the entry `text` of
    // the menu that opens, and answers the dialogs it opens with `steps`.
    // Checks that the menu and the entry outlived the command and that the
    // menu went afterwards; returns what the dialogs were.
    QStringList choose_with_dialogs(QWidget* owner, QWidget* target, QPoint at, const QString& text,
                                    const QList<dialog_step>& steps)
    {
        QMenu* menu = ondv_test::open_context_menu(owner, target, at);
        if (!menu) {
            qWarning("no menu opened");
            return {QStringLiteral("no menu")};
        }
        QAction* chosen = entry(menu, text);
        if (!chosen) {
            menu->close();
            qWarning("no entry %s", qPrintable(text));
            return {QStringLiteral("no entry")};
        }
        const QPointer<QMenu> menu_alive(menu);
        const QPointer<QAction> entry_alive(chosen);
        ondv_test::modal_answerer answers(steps);
        answers.watch(menu);
        answers.watch(chosen);
        ondv_test::click_entry(menu, chosen);
        QStringList seen = answers.kinds();
        if (!answers.watched_alive_at_every_dialog())
            seen << QStringLiteral("menu freed while its command ran");
        if (!QTest::qWaitFor([&] { return menu_alive.isNull() && entry_alive.isNull(); }))
            seen << QStringLiteral("menu left behind");
        return seen;
    }

    QStringList choose_on_main_plot(const QString& plot, const QString& text, const QList<dialog_step>& steps)
    {
        show_main_plot(plot);
        return choose_with_dialogs(w(), f->plot(qPrintable(plot)), QPoint(40, 40), text, steps);
    }

    // Opens a fit window for the selected EIS experiment through the tree's
    // menu and waits until it shows the experiment.
    eis_fit* open_fit_window()
    {
        QTreeWidget* tree = f->tree();
        QTreeWidgetItem* item = eis_records.value(0).item;
        tree_test::select_only(tree, {item});
        const QStringList seen = choose_with_dialogs(w(), tree->viewport(), tree->visualItemRect(item).center(),
                                                     "Circuit Fitting", {});
        if (!seen.isEmpty())
            qWarning("%s", qPrintable(seen.join(", ")));
        eis_fit* fit = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<eis_fit*>(top))
                fit = candidate;
        if (fit)
            fit_window = fit;
        if (fit && !QTest::qWaitForWindowExposed(fit))
            qWarning("fit window not exposed");
        return fit;
    }

    QPointer<eis_fit> fit_window;

    // The answer to the dialog of "Set Range" (the bounds 2 to 20 and 3 to
    // 30, which log axes take too) or "Save Plot" (the file), or Escape.
    static dialog_step answer(const QString& entry, bool ok, const QString& file)
    {
        if (!ok)
            return ondv_test::escape_step();
        return entry == "Set Range" ? ondv_test::values_step({2, 20, 3, 30}) : ondv_test::ok_step(file);
    }

    // What the command left: the new ranges after OK on "Set Range", the
    // image after OK on "Save Plot"; the plot's ranges 1 to 9 and 2 to 8
    // otherwise.
    static void check_outcome(const QCustomPlot* p, const QString& entry, bool ok, const QString& file)
    {
        const bool ranged = ok && entry == "Set Range";
        const range expected = ranged ? range{QCPRange(2, 20), QCPRange(3, 30)} : range{QCPRange(1, 9), QCPRange(2, 8)};
        QCOMPARE(range_of(p), expected);
        QCOMPARE(QFileInfo::exists(file), ok && entry == "Save Plot");
        if (QFileInfo::exists(file))
            QVERIFY(QImageReader(file, "png").canRead());
    }

    static QList<QMenu*> menus_of(QWidget* owner) { return owner->findChildren<QMenu*>(); }

    // The rows of a plot menu's entries that open a dialog: "Set Range" and
    // "Save Plot" on each plot, each answered with Escape and with OK, and the
    // dialog each opens.
    static void add_plot_rows(std::initializer_list<const char*> plots)
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("dialog");
        for (const char* plot : plots) {
            for (bool ok : {false, true}) {
                const char* answer = ok ? "OK" : "Escape";
                QTest::addRow("%s, Set Range, %s", plot, answer) << plot << "Set Range" << ok << "Enter Axis Values";
                QTest::addRow("%s, Save Plot, %s", plot, answer) << plot << "Save Plot" << ok << "QFileDialog";
            }
        }
    }

private slots:
    void initTestCase() { tree_test::no_instrument(); }

    void init()
    {
        f = std::make_unique<window_fixture>();
        f->load("cell.ondv", eis_text());
        QCOMPARE(eis_records.size(), 1);
        // From here on every dialog is the real one.
        dialogs::set_responder({});
        w()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w()));
    }

    void cleanup()
    {
        delete fit_window.data();
        f.reset();
    }

    void main_plot_entries_data()
    {
        add_plot_rows({"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"});
    }

    // Each dialog entry of each main plot: the dialog is the real one, the
    // menu lives until the command has returned, and the command's effect is
    // there afterwards.
    void main_plot_entries()
    {
        QFETCH(QString, plot);
        QFETCH(QString, entry);
        QFETCH(bool, ok);
        QFETCH(QString, dialog);
        QCustomPlot* p = f->plot(qPrintable(plot));
        const QString file = f->dir.filePath(plot + ".png");
        p->xAxis->setRange(1, 9);
        p->yAxis->setRange(2, 8);
        const QStringList seen = choose_on_main_plot(plot, entry, {answer(entry, ok, file)});
        QCOMPARE(seen, QStringList{dialog});
        check_outcome(p, entry, ok, file);
        QVERIFY(menus_of(w()).isEmpty());
    }

    void fit_plot_entries_data() { add_plot_rows({"nyquist_plot", "plot_amp", "plot_phase"}); }

    // The same for the fit window's three plots.
    void fit_plot_entries()
    {
        QFETCH(QString, plot);
        QFETCH(QString, entry);
        QFETCH(bool, ok);
        QFETCH(QString, dialog);
        eis_fit* fit = open_fit_window();
        QVERIFY(fit);
        widget<QStackedWidget>(fit, "eis_stack_widget")->setCurrentIndex(plot == "nyquist_plot" ? 0 : 1);
        auto* p = widget<QCustomPlot>(fit, qPrintable(plot));
        QTRY_VERIFY(p->plottableCount() > 1);  // the experiment has arrived
        p->xAxis->setRange(1, 9);
        p->yAxis->setRange(2, 8);
        const QString file = f->dir.filePath("fit_" + plot + ".png");
        const QStringList seen = choose_with_dialogs(fit, p, QPoint(40, 40), entry, {answer(entry, ok, file)});
        QCOMPARE(seen, QStringList{dialog});
        check_outcome(p, entry, ok, file);
        QVERIFY(menus_of(fit).isEmpty());
    }

    void tree_entries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("Save, Escape") << "Save" << false << "QFileDialog";
        QTest::newRow("Save, OK") << "Save" << true << "QFileDialog";
        QTest::newRow("Export, Escape") << "Export" << false << "QFileDialog";
        QTest::newRow("Export, OK") << "Export" << true << "QFileDialog";
        QTest::newRow("Color, Escape") << "Color" << false << "QColorDialog";
        QTest::newRow("Color, OK") << "Color" << true << "QColorDialog";
    }

    // The experiment tree's entries that open a dialog.
    void tree_entries()
    {
        QFETCH(QString, entry);
        QFETCH(bool, ok);
        QFETCH(QString, dialog);
        QTreeWidget* tree = f->tree();
        QTreeWidgetItem* item = eis_records[0].item;
        tree_test::select_only(tree, {item});
        const QString indicator = item->data(0, Qt::UserRole).toString();
        const QString file = f->dir.filePath(entry == "Export" ? "cell.xlsx" : "saved.ondv");
        const QColor colour(0x0a, 0x80, 0xff);
        const dialog_step step = !ok ? ondv_test::escape_step()
                                 : entry == "Color" ? ondv_test::colour_step(colour)
                                                    : ondv_test::ok_step(file);
        const QStringList seen =
            choose_with_dialogs(w(), tree->viewport(), tree->visualItemRect(item).center(), entry, {step});
        QCOMPARE(seen, QStringList{dialog});
        // Save writes its file off the main thread: wait for it to appear.
        if (ok && entry != "Color")
            QTRY_VERIFY(QFileInfo::exists(file));
        else
            QVERIFY(!QFileInfo::exists(file));
        const bool recoloured = ok && entry == "Color";
        QCOMPARE(item->data(0, Qt::UserRole).toString().contains("#0a80ff"), recoloured);
        if (!recoloured)
            QCOMPARE(item->data(0, Qt::UserRole).toString(), indicator);
        QVERIFY(menus_of(w()).isEmpty());
    }

    // What crashed the program within the first few tries: twenty dialogs
    // in a row from the Nyquist plot's menu, Set Range and Save Plot in
    // turn, each answered with Escape and with OK five times; every menu
    // released.
    void twenty_in_a_row()
    {
        QCustomPlot* p = f->plot("plot_eis");
        const int actions_before = w()->findChildren<QAction*>().size();
        for (int round = 0; round < 20; ++round) {
            const QString entry = round % 2 == 0 ? "Set Range" : "Save Plot";
            const bool ok = round % 4 >= 2;
            const QString file = f->dir.filePath(QStringLiteral("nyquist_%1.png").arg(round));
            p->xAxis->setRange(1, 9);
            p->yAxis->setRange(2, 8);
            const QStringList seen = choose_on_main_plot("plot_eis", entry, {answer(entry, ok, file)});
            QCOMPARE(seen, QStringList{entry == "Set Range" ? "Enter Axis Values" : "QFileDialog"});
            check_outcome(p, entry, ok, file);
        }
        QVERIFY(menus_of(w()).isEmpty());
        QCOMPARE(w()->findChildren<QAction*>().size(), actions_before);
    }

    // A menu closed without a choice goes too, one per right click.
    void menus_closed_without_a_choice_go()
    {
        QTreeWidget* tree = f->tree();
        QTreeWidgetItem* item = eis_records[0].item;
        tree_test::select_only(tree, {item});
        for (int round = 0; round < 5; ++round) {
            for (const char* plot : {"plot_eis", "plot_volt"}) {
                show_main_plot(plot);
                QMenu* menu = ondv_test::open_context_menu(w(), f->plot(plot), QPoint(40, 40));
                QVERIFY(menu);
                QTest::keyClick(menu, Qt::Key_Escape);
            }
            QMenu* menu = ondv_test::open_context_menu(w(), tree->viewport(), tree->visualItemRect(item).center());
            QVERIFY(menu);
            menu->close();
        }
        QTRY_VERIFY(menus_of(w()).isEmpty());
    }
};

ONDV_TEST_MAIN(tst_context_menus)
#include "tst_context_menus.moc"
