// Names of new experiments and positions of experiment items in their lists.

#include <QtTest>
#include <QTreeWidgetItem>
#include <memory>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/experiment_names.h"

namespace {

// A tree branch whose children carry these texts, in this order.
std::unique_ptr<QTreeWidgetItem> branch_with(const QStringList& children)
{
    // The returned top item owns the children made with new and deletes them along with itself;
    // its text is always Voltammetry.
    auto branch = std::make_unique<QTreeWidgetItem>(QStringList{"Voltammetry"});
    for (const QString& text : children)
        new QTreeWidgetItem(branch.get(), QStringList{text});
    return branch;
}

}  // namespace

class tst_experiment_names : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void unique_name_table_data();
    void unique_name_table();
    void unique_name_null_branch();
    void branch_names_table_data();
    void branch_names_table();
    void branch_names_follow_the_children_they_are_told_of();
    void scan_name_table_data();
    void scan_name_table();
    void index_by_branch();
    void index_dpv_offset();
    void index_unknown_item_is_zero();
    void display_name_prefers_item_text();
};

void tst_experiment_names::cleanup()
{
    // Resets the shared record lists that the index tests append to.
    reset_working_state();
}

// unique_name returns base when no child has exactly that text, else the first free base_N
// counting up from 1. In the row scan restarts after each change, Experiment, _1 and _2 are all
// taken, so the answer is _3. A single pass in child order would see Experiment, pass _2 before
// meeting _1, and stop at the taken _2.
void tst_experiment_names::unique_name_table_data()
{
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty branch") << QStringList{} << "Experiment"
                                  << "Experiment";
    QTest::newRow("base taken") << QStringList{"Experiment"} << "Experiment"
                                << "Experiment_1";
    QTest::newRow("base and _1 taken") << QStringList{"Experiment", "Experiment_1"} << "Experiment"
                                       << "Experiment_2";
    QTest::newRow("only _1 taken") << QStringList{"Experiment_1"} << "Experiment"
                                   << "Experiment";
    QTest::newRow("scan restarts after each change") << QStringList{"Experiment", "Experiment_2", "Experiment_1"}
                                                     << "Experiment"
                                                     << "Experiment_3";
    // Matching is case-sensitive, so experiment leaves Experiment free.
    QTest::newRow("case-sensitive") << QStringList{"experiment"} << "Experiment"
                                    << "Experiment";
    QTest::newRow("suffix goes on the base") << QStringList{"Run 3", "Run 3_1"} << "Run 3"
                                             << "Run 3_2";
    QTest::newRow("gap is filled") << QStringList{"Run", "Run_2"} << "Run"
                                   << "Run_1";
}

void tst_experiment_names::unique_name_table()
{
    QFETCH(QStringList, children);
    QFETCH(QString, base);
    QFETCH(QString, expected);

    // The temporary branch lives until the end of the full expression, so the pointer stays valid
    // through the call.
    QCOMPARE(unique_name(branch_with(children).get(), base), expected);
}

void tst_experiment_names::unique_name_null_branch()
{
    // Without a branch nothing is taken, and the base comes back as it is.
    QCOMPARE(unique_name(nullptr, "Experiment"), QString("Experiment"));
}

// Names taken once from a branch give what the branch itself gives.
void tst_experiment_names::branch_names_table_data() { unique_name_table_data(); }

void tst_experiment_names::branch_names_table()
{
    QFETCH(QStringList, children);
    QFETCH(QString, base);
    QFETCH(QString, expected);

    // The set is built from the branch, then asked, and must answer as unique_name does for each
    // row of the shared table.
    QCOMPARE(branch_names(branch_with(children).get()).unique_name(base), expected);
}

// A run of new experiments named from the set, each added to the branch and
// told to the set, is named as unique_name over the branch names it.
void tst_experiment_names::branch_names_follow_the_children_they_are_told_of()
{
    // The branch starts with Run, Run_2 and scan, so the first Run becomes Run_1 as child 3. The
    // second Run becomes Run_3 as child 4, since Run_2 was there from the start. Adding each name
    // to both branch and set keeps them in step, which the compare on each turn checks.
    const auto branch = branch_with({"Run", "Run_2", "scan"});
    branch_names names(branch.get());
    for (const QString& base : QStringList{"Run", "Run", "Run_1", "Run", "scan", "Scan", "Run_1", "Run", "New"}) {
        const QString name = names.unique_name(base);
        QCOMPARE(name, unique_name(branch.get(), base));
        new QTreeWidgetItem(branch.get(), QStringList{name});
        names.add(name);
    }
    QCOMPARE(branch->child(branch->childCount() - 1)->text(0), QString("New"));
    QCOMPARE(branch->child(3)->text(0), QString("Run_1"));
    QCOMPARE(branch->child(4)->text(0), QString("Run_3"));
    // A set made from a null branch also returns the base.
    QCOMPARE(branch_names(nullptr).unique_name("Experiment"), QString("Experiment"));
}

// The next scan of a CV run: the scan that ended names the candidate; taken,
// it gives way to the first free Experiment_G.
void tst_experiment_names::scan_name_table_data()
{
    // The rows show the rules. While the previous name is still a child, the answer is the first
    // Experiment_ number no child holds, so Run 3 also gives Experiment_1. A previous name no
    // child holds is returned as it is. Lower-case experiment_1 does not take Experiment_1.
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("expected");

    QTest::newRow("second scan") << QStringList{"Experiment"} << "Experiment"
                                 << "Experiment_1";
    QTest::newRow("third scan") << QStringList{"Experiment", "Experiment_1"} << "Experiment_1"
                                << "Experiment_2";
    // Experiment_1 is taken elsewhere in the branch, so the next free number is 2.
    QTest::newRow("a child elsewhere pushes the number on")
        << QStringList{"Experiment_1", "Other", "Experiment"} << "Experiment"
        << "Experiment_2";
    QTest::newRow("a renamed run scans as Experiment_G") << QStringList{"Run 3"} << "Run 3"
                                                         << "Experiment_1";
    QTest::newRow("previous name no longer in the branch") << QStringList{"Renamed"} << "Experiment"
                                                           << "Experiment";
    QTest::newRow("case-sensitive") << QStringList{"experiment_1", "Experiment"} << "Experiment"
                                    << "Experiment_1";
}

void tst_experiment_names::scan_name_table()
{
    QFETCH(QStringList, children);
    QFETCH(QString, previous);
    QFETCH(QString, expected);

    QCOMPARE(scan_name(branch_with(children).get(), previous), expected);
}

// experiment_index is the position of the item's record in the list for its branch's technique: e1
// is second in eis_records, and p1 is second in potentio_records.
void tst_experiment_names::index_by_branch()
{
    QTreeWidgetItem eis(QStringList{"EIS"});
    QTreeWidgetItem amp(QStringList{"Amperometry"});
    QTreeWidgetItem pot(QStringList{"Potentiometry"});
    auto* e0 = new QTreeWidgetItem(&eis);
    auto* e1 = new QTreeWidgetItem(&eis);
    auto* a0 = new QTreeWidgetItem(&amp);
    auto* p0 = new QTreeWidgetItem(&pot);
    auto* p1 = new QTreeWidgetItem(&pot);
    eis_records.append(eis_record{});
    eis_records.last().item = e0;
    eis_records.append(eis_record{});
    eis_records.last().item = e1;
    ampero_records.append(ampero_record{});
    ampero_records.last().item = a0;
    potentio_records.append(potentio_record{});
    potentio_records.last().item = p0;
    potentio_records.append(potentio_record{});
    potentio_records.last().item = p1;
    // Items of other lists never match across branches.
    ampero_records.append(ampero_record{});
    // p1 is also named by ampero_records[1], yet its index stays 1, taken from the potentiometry
    // list.
    ampero_records.last().item = p1;

    QCOMPARE(experiment_index(e0), 0);
    QCOMPARE(experiment_index(e1), 1);
    QCOMPARE(experiment_index(a0), 0);
    QCOMPARE(experiment_index(p1), 1);
}

// CV items get their cv_records position, and DPV items get 1024 plus their dpv_records position.
// So dpv1, at position 1, gives 1025 and differs from any CV index below 1024.
void tst_experiment_names::index_dpv_offset()
{
    QTreeWidgetItem volt(QStringList{"Voltammetry"});
    auto* cv0 = new QTreeWidgetItem(&volt);
    auto* dpv0 = new QTreeWidgetItem(&volt);
    auto* cv1 = new QTreeWidgetItem(&volt);
    auto* dpv1 = new QTreeWidgetItem(&volt);
    cv_records.append(cv_record{});
    cv_records.last().item = cv0;
    dpv_records.append(dpv_record{});
    dpv_records.last().item = dpv0;
    cv_records.append(cv_record{});
    cv_records.last().item = cv1;
    dpv_records.append(dpv_record{});
    dpv_records.last().item = dpv1;

    QCOMPARE(experiment_index(cv0), 0);
    QCOMPARE(experiment_index(cv1), 1);
    QCOMPARE(experiment_index(dpv0), 1024);
    QCOMPARE(experiment_index(dpv1), 1025);
}

// An item no record shows, a branch row and nullptr all give 0.
void tst_experiment_names::index_unknown_item_is_zero()
{
    QTreeWidgetItem volt(QStringList{"Voltammetry"});
    auto* stray = new QTreeWidgetItem(&volt);
    QCOMPARE(experiment_index(stray), 0);
    QTreeWidgetItem top(QStringList{"EIS"});
    QCOMPARE(experiment_index(&top), 0);
    QCOMPARE(experiment_index(nullptr), 0);
}

void tst_experiment_names::display_name_prefers_item_text()
{
    cv_record r;
    r.name = "Experiment";
    // Without an item the record's name is used. Once an item is set its text wins, so the renamed
    // item shows Renamed.
    QCOMPARE(display_name(r), QString("Experiment"));
    QTreeWidgetItem item(QStringList{"Renamed"});
    r.item = &item;
    QCOMPARE(display_name(r), QString("Renamed"));
}

ONDV_TEST_MAIN(tst_experiment_names)
#include "tst_experiment_names.moc"
