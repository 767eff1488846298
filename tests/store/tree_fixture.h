#pragma once
// A main window for the experiment-tree tests: no instrument, every dialog
// answered by a script, the program-wide experiment state cleared between
// tests, and experiment files made and dropped onto the window.

#include <QtTest>
#include <QtWidgets>

#include <memory>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "common/test_support.h"

namespace tree_test {

// No port of this machine is taken for the instrument.
inline void no_instrument()
{
    qputenv("ONDRAVELA_PORT", QByteArrayLiteral("/nonexistent/ondravela-test-port"));
    QApplication::setQuitOnLastWindowClosed(false);
}

template <class T>
T* widget(QWidget* window, const char* name)
{
    return ondv_test::child<T>(window, name);
}

inline QString read_text(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll());
}

inline void write_text(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text.toUtf8());
}

inline QString eis_file(double z_real = 1500.0)
{
    return QStringLiteral("Ondravela VQX-Apex\nElectrochemical Impedance Spectroscopy\nDate,2025-03-01 14:05:09\n"
                          "inside name\nbias,5\namp,10\n\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n"
                          "1000,1581.14,-18.43,%1,500\n100,2000,-30,1800,900\n")
        .arg(z_real);
}

inline QString cv_file()
{
    QString text = QStringLiteral("Ondravela VQX-Core\nCyclic Voltammetry\nDate,2025-03-01 14:05:09\ninside name\n"
                                  "Scan Rate (mV/s):,100\n\nVolt (mV),Current (uA)\n");
    for (int k = 1; k <= 20; ++k)
        text += QStringLiteral("%1,%2,%3\n").arg(k).arg(0.01 * k).arg(0.1 * (k % 7));
    return text;
}

inline QString dpv_file()
{
    return QStringLiteral("Ondravela VQX-Core\nDifferential Pulse Voltammetry\nDate,2025-03-01 14:05:09\nd\n"
                          "Scan Rate (mV/s):,0.05\n\nVolt (mV),Current (uA)\n1,0.1,1\n2,0.2,2\n3,0.3,3\n");
}

// A DPV file long and noisy enough that its smoothed current differs.
inline QString noisy_dpv_file()
{
    QString text = QStringLiteral("Ondravela VQX-Core\nDifferential Pulse Voltammetry\nDate,2025-03-01 14:05:09\nd\n"
                                  "Scan Rate (mV/s):,0.05\n\nVolt (mV),Current (uA)\n");
    for (int k = 1; k <= 24; ++k)
        text += QStringLiteral("%1,%2,%3\n").arg(k).arg(0.01 * k).arg(0.5 * (k % 5) + 0.01 * k);
    return text;
}

inline QString ampero_file()
{
    return QStringLiteral("Ondravela VQX-Apex\nAmperometry\nDate,2025-03-01 14:05:09\na\nBias,100\n\n"
                          "Time (s),Current (mA),\n1,0,0.5\n2,100,0.6\n3,200,0.7\n");
}

inline QString potentio_file()
{
    return QStringLiteral("Ondravela VQX-Core\nPotentiometry\nDate,2025-03-01 14:05:09\np\nDuration,200\n\n"
                          "Time (s),Potential (mV),\n1,0,5\n2,100,6\n3,200,7\n");
}

using ondv_test::path_answer;

// Makes a loaded record look like a run's: unsaved, italic item.
template <class Record>
void make_unsaved(Record& r)
{
    r.saved = false;
    QFont font;
    font.setItalic(true);
    r.item->setFont(0, font);
}

// Selects exactly these items, the first one current.
inline void select_only(QTreeWidget* tree, const QList<QTreeWidgetItem*>& items)
{
    tree->clearSelection();
    for (QTreeWidgetItem* item : items)
        item->setSelected(true);
    if (!items.isEmpty())
        tree->setCurrentItem(items.first(), 0, QItemSelectionModel::NoUpdate);
}

// Drags the given local files (in this order) onto the window and drops
// them there. As with a real drag, the drop reaches the window only when it
// accepted the drag's entry; returns whether it did.
inline bool drop_files(QWidget* window, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return true;
}

// A window with its dialog script and a folder for files; the working state
// goes with the window.
struct window_fixture {
    window_fixture() : window(std::make_unique<MainWindow>()) {}

    // Writes `text` as `name` in the folder and drops it onto the window.
    void load(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        write_text(path, text);
        drop_files(window.get(), {path});
    }

    QTreeWidget* tree() { return widget<QTreeWidget>(window.get(), "treeWidget"); }
    QCustomPlot* plot(const char* name) { return widget<QCustomPlot>(window.get(), name); }

    ondv_test::dialog_script script;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

}  // namespace tree_test
