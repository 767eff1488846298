/*
 * Drives Qt's real menus and modal dialogs from tests. open_context_menu and click_entry open a
 * widget's context menu and click an entry with real events. modal_answerer polls every 5 ms for
 * the active modal widget and answers each newly shown dialog with the next queued dialog_step,
 * recording its title, kind and text, plus any layout faults of a message box. message_box_faults
 * measures whether a box's title and each line of its labels fit.
 */
#include "common/real_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextLayout>
#include <QtMath>
#include <QtTest>

namespace ondv_test {

QMenu* open_context_menu(QWidget* owner, QWidget* widget, QPoint pos)
{
    // Menus already present under the owner are noted first, so the one returned is the new
    // visible menu the event made. It returns nullptr if the widget showed no menu as a direct
    // child of the owner.
    const QList<QMenu*> before = owner->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    // pos is in the widget's coordinates; the global position is mapped from it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    for (QMenu* menu : owner->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (!before.contains(menu) && menu->isVisible())
            return menu;
    return nullptr;
}

void click_entry(QMenu* menu, QAction* entry)
{
    // Moving the pointer first makes the entry the active action before the click, as a real
    // pointer would.
    const QPoint at = menu->actionGeometry(entry).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
}

modal_answerer::modal_answerer(QList<dialog_step> steps) : steps_(std::move(steps))
{
    // The timer also fires inside a dialog's own event loop, so it can answer while exec() blocks
    // the test.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &modal_answerer::look);
    timer_.start();
}

// Stored as a QPointer, so look() can tell whether the object was destroyed by the time a dialog
// showed.
void modal_answerer::watch(QObject* object) { watched_.append(QPointer<QObject>(object)); }

namespace {

// The button of a dialog that accepts it: OK, Save, Open or Yes.
QAbstractButton* accept_button(QWidget* dialog)
{
    // Returns the first button with AcceptRole or YesRole in any button box of the dialog, or
    // nullptr if there is none.
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
            if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole)
                return button;
        }
    }
    return nullptr;
}

// A window manager's title bar beside its title: the icon, three buttons
// and their gaps. On openbox at 1280 x 720 a box 155 px wide showed its
// title "Success" as "Su... ss", so they take more than 90 px.
constexpr int title_bar_decoration = 110;

}  // namespace

// Returns one message per fault; an empty list means the title and every label line fit. The
// title's bold width plus title_bar_decoration must not exceed the box width.
QStringList message_box_faults(const QWidget* box)
{
    QStringList faults;
    QFont title_font = QApplication::font();
    title_font.setBold(true);
    const int title_needs = QFontMetrics(title_font).horizontalAdvance(box->windowTitle()) + title_bar_decoration;
    if (box->width() < title_needs)
        faults << QStringLiteral("box %1 px wide, its title \"%2\" needs %3").arg(box->width()).arg(box->windowTitle())
                      .arg(title_needs);
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // Hidden labels, empty labels and labels showing a pixmap, such as the icon, are not
        // measured.
        if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        // The label's rectangle in the box's coordinates, checked against the box.
        const QRect inside(label->mapTo(box, QPoint()), label->size());
        if (!box->rect().contains(inside))
            faults << QStringLiteral("\"%1\" reaches outside the box").arg(label->text().left(40));
        // Each line as the label lays it out: a wrapped label breaks where
        // the text allows (spaces, after "/" or "-"), never inside a word.
        const int room = label->contentsRect().width();
        for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, label->font());
            QTextOption option;
            option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(room);
                // Half a pixel of slack allows for fractional advance widths.
                if (line.naturalTextWidth() > room + 0.5)
                    faults << QStringLiteral("\"%1\" needs %2 px, its label has %3")
                                  .arg(paragraph.mid(line.textStart(), line.textLength()))
                                  .arg(qCeil(line.naturalTextWidth()))
                                  .arg(room);
            }
            layout.endLayout();
        }
    }
    return faults;
}

void modal_answerer::look()
{
    QWidget* dialog = QApplication::activeModalWidget();
    // The dialog answered last is still on its way out.
    if (!dialog || !dialog->isVisible() || dialog == last_.data())
        return;
    // Checked only when a new dialog shows. Once a watched object is gone, watched_alive_ stays
    // false.
    for (const QPointer<QObject>& object : watched_)
        if (!object)
            watched_alive_ = false;
    last_ = dialog;
    titles_.append(dialog->windowTitle());
    // Plain QDialogs are told apart by the text of their first label rather than by their class
    // name.
    QString kind = QString::fromLatin1(dialog->metaObject()->className());
    if (kind == QLatin1String("QDialog"))
        if (const auto* label = dialog->findChild<QLabel*>())
            kind = label->text();
    kinds_.append(kind);
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        texts_.append(box->informativeText().isEmpty() ? box->text() : box->text() + u'\n' + box->informativeText());
        faults_ << message_box_faults(box);
    } else {
        texts_.append(QString());
    }
    // Once the steps run out, every further dialog is escaped.
    const dialog_step step = steps_.isEmpty() ? escape_step() : steps_.takeFirst();
    if (step.how == dialog_step::press::escape) {
        // Escape rejects the dialog before any file, colour or value is set.
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(dialog))
        files->selectFile(step.file_name);
    if (auto* colours = qobject_cast<QColorDialog*>(dialog); colours && step.colour.isValid())
        colours->setCurrentColor(step.colour);
    const QList<QDoubleSpinBox*> boxes = dialog->findChildren<QDoubleSpinBox*>();
    // Values go to the spin boxes in findChildren order, as many as both lists hold.
    for (qsizetype i = 0; i < step.values.size() && i < boxes.size(); ++i)
        boxes[i]->setValue(step.values[i]);
    // Without an accept button, a plain QDialog is accepted directly. Any other widget is left
    // open.
    if (QAbstractButton* button = accept_button(dialog))
        button->click();
    else if (auto* plain = qobject_cast<QDialog*>(dialog))
        plain->accept();
}

}  // namespace ondv_test
