// Finding the record an experiment item shows: the one lookup every tree
// command goes through.

#include <QtTest>
#include <QTreeWidgetItem>
#include <memory>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/experiment_tree.h"

// technique_id is a column type in lookup_data, and QTest data columns need types registered with
// QMetaType.
Q_DECLARE_METATYPE(technique_id)

class tst_experiment_lookup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void branch_texts();
    void lookup_data();
    void lookup();
    void record_is_the_listed_one();
    void removed_item_finds_nothing();
    void with_record_reaches_every_type();
    void record_counts();

private:
    // Four branches, each with two experiment items, and one item under a
    // branch that no record shows.
    std::unique_ptr<QTreeWidget> tree;
    // Maps the text of each branch row and child item to its item, so tests name items by text. An
    // absent key, such as the empty string, gives nullptr.
    QHash<QString, QTreeWidgetItem*> items;
};

// QTest runs init before every test function and cleanup after it, so each test starts with a new
// tree and freshly filled record lists.
void tst_experiment_lookup::init()
{
    tree = std::make_unique<QTreeWidget>();
    // Branch rows are top-level items whose text is branch_text of the branch; branch_texts shows
    // that branch_of recognises a child's branch through this text.
    const auto branch = [this](tree_branch b) {
        auto* row = new QTreeWidgetItem(tree.get(), QStringList(branch_text(b)));
        items.insert(branch_text(b), row);
        return row;
    };
    QTreeWidgetItem* eis = branch(tree_branch::eis);
    QTreeWidgetItem* volt = branch(tree_branch::voltammetry);
    QTreeWidgetItem* amp = branch(tree_branch::amperometry);
    QTreeWidgetItem* pot = branch(tree_branch::potentiometry);
    const auto child = [this](QTreeWidgetItem* parent, const QString& name) {
        auto* item = new QTreeWidgetItem(parent, QStringList(name));
        items.insert(name, item);
        return item;
    };
    // Two records per technique. The cv and dpv items share the Voltammetry branch, interleaved as
    // cv0, dpv0, cv1, dpv1.
    for (int i = 0; i < 2; ++i) {
        eis_records.append(eis_record{});
        eis_records.last().item = child(eis, QStringLiteral("eis%1").arg(i));
        cv_records.append(cv_record{});
        cv_records.last().item = child(volt, QStringLiteral("cv%1").arg(i));
        dpv_records.append(dpv_record{});
        dpv_records.last().item = child(volt, QStringLiteral("dpv%1").arg(i));
        ampero_records.append(ampero_record{});
        ampero_records.last().item = child(amp, QStringLiteral("ampero%1").arg(i));
        potentio_records.append(potentio_record{});
        potentio_records.last().item = child(pot, QStringLiteral("potentio%1").arg(i));
    }
    // A child with no record, for the lookups that must find nothing.
    child(volt, QStringLiteral("stray"));
    // A record of another list that names a potentiometry item: the lookup
    // keeps to the lists of the item's branch.
    ampero_records.append(ampero_record{});
    ampero_records.last().item = items.value(QStringLiteral("potentio1"));
}

void tst_experiment_lookup::cleanup()
{
    // The record lists are reset first, so no record keeps pointing into the tree that reset()
    // then deletes together with every item it owns.
    reset_working_state();
    items.clear();
    tree.reset();
}

// branch_of gives a branch only for a child of a branch row. The branch row itself, nullptr and a
// child under a row named Other all give none.
void tst_experiment_lookup::branch_texts()
{
    QCOMPARE(branch_text(tree_branch::eis), QStringLiteral("EIS"));
    QCOMPARE(branch_text(tree_branch::voltammetry), QStringLiteral("Voltammetry"));
    QCOMPARE(branch_text(tree_branch::amperometry), QStringLiteral("Amperometry"));
    QCOMPARE(branch_text(tree_branch::potentiometry), QStringLiteral("Potentiometry"));
    QCOMPARE(branch_text(tree_branch::none), QString());
    QCOMPARE(branch_of(items.value(QStringLiteral("dpv1"))), tree_branch::voltammetry);
    QCOMPARE(branch_of(items.value(QStringLiteral("EIS"))), tree_branch::none);
    QCOMPARE(branch_of(nullptr), tree_branch::none);
    QTreeWidgetItem other(QStringList(QStringLiteral("Other")));
    // under_other is owned by the stack item other and deleted with it.
    auto* under_other = new QTreeWidgetItem(&other);
    QCOMPARE(branch_of(under_other), tree_branch::none);
}

void tst_experiment_lookup::lookup_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<technique_id>("technique");
    QTest::addColumn<qsizetype>("index");

    QTest::newRow("EIS item") << "eis1" << technique_id::eis << qsizetype(1);
    QTest::newRow("CV item") << "cv0" << technique_id::cv << qsizetype(0);
    QTest::newRow("DPV item") << "dpv1" << technique_id::dpv << qsizetype(1);
    QTest::newRow("amperometry item") << "ampero0" << technique_id::ampero << qsizetype(0);
    QTest::newRow("potentiometry item") << "potentio1" << technique_id::potentio << qsizetype(1);
    // A miss is reported as technique none with index -1.
    QTest::newRow("branch row") << "Voltammetry" << technique_id::none << qsizetype(-1);
    QTest::newRow("item no record shows") << "stray" << technique_id::none << qsizetype(-1);
    QTest::newRow("null") << "" << technique_id::none << qsizetype(-1);
}

void tst_experiment_lookup::lookup()
{
    QFETCH(QString, item);
    QFETCH(technique_id, technique);
    QFETCH(qsizetype, index);

    // The converted bool must be true exactly when the index is zero or more.
    const experiment_record found = find_experiment(items.value(item));
    QCOMPARE(found.technique(), technique);
    QCOMPARE(found.index, index);
    QCOMPARE(bool(found), index >= 0);
}

void tst_experiment_lookup::record_is_the_listed_one()
{
    QCOMPARE(find_experiment(items.value(QStringLiteral("eis0"))).get<eis_record>(), &eis_records[0]);
    QCOMPARE(find_experiment(items.value(QStringLiteral("dpv1"))).get<dpv_record>(), &dpv_records[1]);
    // get<T> gives the list entry's own address, and nullptr when T is not the found record's
    // type, as for a cv_record asked of a dpv item.
    QCOMPARE(find_experiment(items.value(QStringLiteral("dpv1"))).get<cv_record>(), nullptr);
    QCOMPARE(find_experiment(items.value(QStringLiteral("potentio1"))).get<potentio_record>(), &potentio_records[1]);

    // The newest record that names an item is the one found.
    cv_records.append(cv_record{});
    cv_records.last().item = items.value(QStringLiteral("cv0"));
    const experiment_record found = find_experiment(items.value(QStringLiteral("cv0")));
    QCOMPARE(found.index, qsizetype(2));
    QCOMPARE(found.get<cv_record>(), &cv_records[2]);
}

void tst_experiment_lookup::removed_item_finds_nothing()
{
    QTreeWidgetItem* item = items.value(QStringLiteral("ampero0"));
    // The record of ampero0 goes; its item still exists, but no record names it now.
    ampero_records.removeFirst();
    const experiment_record found = find_experiment(item);
    QVERIFY(!found);
    QCOMPARE(found.technique(), technique_id::none);
    // The later record moved up one place.
    QCOMPARE(find_experiment(items.value(QStringLiteral("ampero1"))).index, qsizetype(0));
}

void tst_experiment_lookup::with_record_reaches_every_type()
{
    eis_records[1].name = QStringLiteral("E");
    dpv_records[0].name = QStringLiteral("D");
    potentio_records[0].name = QStringLiteral("P");
    const auto name_of = [this](const QString& item) {
        QString name = QStringLiteral("(none)");
        // with_record calls the generic lambda with the found record in its own type. For stray
        // nothing is found, the lambda never runs, and the name stays (none).
        with_record(find_experiment(items.value(item)), [&name](const auto& r) { name = r.name; });
        return name;
    };
    QCOMPARE(name_of(QStringLiteral("eis1")), QStringLiteral("E"));
    QCOMPARE(name_of(QStringLiteral("dpv0")), QStringLiteral("D"));
    QCOMPARE(name_of(QStringLiteral("potentio0")), QStringLiteral("P"));
    QCOMPARE(name_of(QStringLiteral("stray")), QStringLiteral("(none)"));
}

void tst_experiment_lookup::record_counts()
{
    QCOMPARE(record_count(technique_id::eis), qsizetype(2));
    QCOMPARE(record_count(technique_id::cv), qsizetype(2));
    QCOMPARE(record_count(technique_id::dpv), qsizetype(2));
    // The count is three because the extra ampero record from init counts even though it names a
    // potentiometry item: list entries are counted whatever branch they point into.
    QCOMPARE(record_count(technique_id::ampero), qsizetype(3));
    QCOMPARE(record_count(technique_id::potentio), qsizetype(2));
    QCOMPARE(record_count(technique_id::none), qsizetype(0));
}

ONDV_TEST_MAIN(tst_experiment_lookup)
#include "tst_experiment_lookup.moc"
