/*
 * Checks the helper that adds a save filter's suffix to a chosen path, and the save chooser that
 * uses it. Table rows pass path, filter and expected result straight to with_filter_suffix. The
 * scripted tests fill an ondv_test::dialog_script with answers in the order the dialogs appear.
 * They then check the returned path and the dialogs recorded in asked. The first answer is the
 * file chooser's, and a second answers the confirmation question asked when the name with the
 * suffix added already exists.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "common/test_main.h"
#include "common/test_support.h"
#include "widgets/dialogs.h"

// The save chooser's answer gets the selected filter's suffix where the user
// typed a name without it, for every save dialog of the program.
class tst_dialogs : public QObject {
    Q_OBJECT
private slots:
    void suffix_appended_data();
    void suffix_appended();
    void save_chooser_appends_the_first_filters_suffix_data();
    void save_chooser_appends_the_first_filters_suffix();
    void appended_name_of_an_existing_file_asks_first_data();
    void appended_name_of_an_existing_file_asks_first();
    void cancel_stays_empty();
};

void tst_dialogs::suffix_appended_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");

    // The filters of the program's save dialogs.
    QTest::newRow("protocol") << "/d/proto1" << "ONDVPRT Files (*.ondvprt)" << "/d/proto1.ondvprt";
    QTest::newRow("experiment") << "/d/Experiment_1" << "ONDV Files (*.ondv)" << "/d/Experiment_1.ondv";
    QTest::newRow("plot settings") << "/d/mine" << "ondvplt (*.ondvplt)" << "/d/mine.ondvplt";
    QTest::newRow("Excel") << "/d/book" << "Excel Files (*.xlsx)" << "/d/book.xlsx";
    QTest::newRow("PNG") << "/d/Nyquist" << "PNG (*.png)" << "/d/Nyquist.png";
    QTest::newRow("PNG files") << "/d/EIS Schematics" << "PNG Files (*.png)" << "/d/EIS Schematics.png";
    QTest::newRow("PDF") << "/d/plot" << "PDF (*.pdf)" << "/d/plot.pdf";

    QTest::newRow("suffix typed") << "/d/a.ondv" << "ONDV Files (*.ondv)" << "/d/a.ondv";
    // The typed suffix is matched regardless of letter case, so "a.ONDV" is kept as it is instead
    // of becoming "a.ONDV.ondv".
    QTest::newRow("suffix in capitals") << "/d/a.ONDV" << "ONDV Files (*.ondv)" << "/d/a.ONDV";
    // A dot inside a name is no suffix of the filter.
    QTest::newRow("dot in the name") << "/d/Freq. distribution" << "PNG (*.png)" << "/d/Freq. distribution.png";
    // Only a suffix equal to the filter's counts: "cell 2.5mM" ends in ".5mM", which is not
    // ".ondv", so ".ondv" is still added.
    QTest::newRow("2.5 mM") << "/d/cell 2.5mM" << "ONDV Files (*.ondv)" << "/d/cell 2.5mM.ondv";
    QTest::newRow("other suffix") << "/d/run.txt" << "ONDV Files (*.ondv)" << "/d/run.txt.ondv";
    // The trailing dot is reused rather than doubled: "run." becomes "run.ondv", not "run..ondv".
    QTest::newRow("trailing dot") << "/d/run." << "ONDV Files (*.ondv)" << "/d/run.ondv";
    // Only the file name is searched for a suffix, so the dot in the folder "d.x" does not stop
    // ".ondv" from being added.
    QTest::newRow("dotted folder") << "/d.x/run" << "ONDV Files (*.ondv)" << "/d.x/run.ondv";
    // With several patterns, any one of them that was typed is kept. When none was typed, the
    // first pattern's suffix (".png") is added.
    QTest::newRow("two patterns, second typed") << "/d/a.jpg" << "Images (*.png *.jpg)" << "/d/a.jpg";
    QTest::newRow("two patterns, none typed") << "/d/a" << "Images (*.png *.jpg)" << "/d/a.png";

    // The pattern "*" has no suffix, so the path comes back unchanged.
    QTest::newRow("all files") << "/d/book" << "All Files (*)" << "/d/book";
    // An empty path from a cancelled dialog stays empty instead of becoming a bare ".ondv".
    QTest::newRow("cancelled") << "" << "ONDV Files (*.ondv)" << "";
}

void tst_dialogs::suffix_appended()
{
    QFETCH(QString, path);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(dialogs::with_filter_suffix(path, filter), expected);
}

void tst_dialogs::save_chooser_appends_the_first_filters_suffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("without suffix") << "/d/book" << "/d/book.xlsx";
    QTest::newRow("suffix typed") << "/d/book.xlsx" << "/d/book.xlsx";
}

// The filter string lists Excel first, so ".xlsx" is the suffix added, even though "All Files" is
// also offered.
void tst_dialogs::save_chooser_appends_the_first_filters_suffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    ondv_test::dialog_script script;
    script.answers = {dialogs::answer{QMessageBox::NoButton, {typed}, {}}};
    const QString path = dialogs::save_file_name(nullptr, "Save Excel File", "/d/x",
                                                 "Excel Files (*.xlsx);;All Files (*)");
    QCOMPARE(path, expected);
    // The file chooser is the only dialog shown, so no overwrite question is asked for either
    // typed form.
    QCOMPARE(script.asked.size(), 1);
}

void tst_dialogs::appended_name_of_an_existing_file_asks_first_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
}

// The user types "proto1" without its suffix, and "proto1.ondvprt" already exists. The chooser
// must therefore ask itself before returning the name with the suffix added. Yes returns that path
// and No returns an empty string.
void tst_dialogs::appended_name_of_an_existing_file_asks_first()
{
    QFETCH(int, button);
    QFETCH(bool, replaced);
    // The directory and the file created in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    QFile existing(dir.filePath("proto1.ondvprt"));
    // An empty file is enough to make the name with the suffix added exist.
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    ondv_test::dialog_script script;
    // The answers are used in order: the path for the file chooser, then the button for the
    // confirmation question.
    script.answers = {ondv_test::path_answer(dir.filePath("proto1")),
                      ondv_test::button_answer(QMessageBox::StandardButton(button))};
    const QString path = dialogs::save_file_name(nullptr, "Save Protocol", dir.path(), "ONDVPRT Files (*.ondvprt)");

    QCOMPARE(script.asked.size(), 2);
    QCOMPARE(script.asked[1].what, dialogs::kind::question);
    QCOMPARE(script.asked[1].title, QString("Confirm"));
    QVERIFY(script.asked[1].text.startsWith("proto1.ondvprt already exists."));
    QCOMPARE(path, replaced ? dir.filePath("proto1.ondvprt") : QString());
}

// A default answer stands for a cancelled chooser. The result stays empty and no further dialog is
// shown.
void tst_dialogs::cancel_stays_empty()
{
    ondv_test::dialog_script script;
    script.answers = {dialogs::answer{}};
    QCOMPARE(dialogs::save_file_name(nullptr, "Save Experiments", "/d/x", "ONDV Files (*.ondv)"), QString());
    QCOMPARE(script.asked.size(), 1);
}

ONDV_TEST_MAIN(tst_dialogs)
#include "tst_dialogs.moc"
