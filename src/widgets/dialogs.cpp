#include "widgets/dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSpacerItem>
#include <QCoreApplication>
#include <QUrl>

#include <algorithm>

#include "widgets/window_placement.h"

namespace dialogs {
namespace {
responder& current()
{
    static responder r;
    return r;
}

answer ask(kind what, const QString& title, const QString& text, const QString& filter = {},
           const QColor& initial = {}, const QList<double>& values = {})
{
    return current()(request{what, title, text, filter, initial, values});
}

// A message box as QMessageBox's own static functions show it, but at least
// as wide as a window manager needs to show its whole title ("Success" over
// a two-word text was cut to "Su...ss"). The box sizes itself from its
// layout's minimum, so an empty row of that width holds it open.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                     const QString& note = {})
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (!note.isEmpty())
        box.setInformativeText(note);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(title_bar_width(&box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// A message box breaks its lines at spaces and after a separator ("/",
// "-"), so a path wraps between its parts; a part longer than this would
// need a line wider than the box on its own.
constexpr qsizetype longest_shown_part = 40;

QString middle_cut(const QString& text, qsizetype longest)
{
    if (text.size() <= longest)
        return text;
    const qsizetype kept = std::max<qsizetype>(2, longest - 1);
    return text.left(kept - kept / 2) + QChar(0x2026) + text.right(kept / 2);
}
}  // namespace

void set_responder(responder r) { current() = std::move(r); }
bool has_responder() { return static_cast<bool>(current()); }

QString shown_path(const QString& path)
{
    QStringList parts = QDir::toNativeSeparators(path).split(QDir::separator());
    for (QString& part : parts)
        part = middle_cut(part, longest_shown_part);
    return parts.join(QDir::separator());
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons)
{
    if (has_responder())
        return ask(kind::question, title, text).button;
    return show_box(parent, QMessageBox::Question, title, text, buttons);
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& note)
{
    if (has_responder())
        return question(parent, title, text) == QMessageBox::Yes;
    return show_box(parent, QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                    note) == QMessageBox::Yes;
}

void notice(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        information(parent, title, text);
        return;
    }
    show_box(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok);
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        ask(kind::information, title, text);
        return;
    }
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        ask(kind::warning, title, text);
        return;
    }
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        ask(kind::critical, title, text);
        return;
    }
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

QStringList filter_suffixes(const QString& filter)
{
    // "Name (*.a *.b)": the patterns stand between the last parentheses.
    QString patterns = filter;
    const qsizetype open = filter.lastIndexOf(u'(');
    const qsizetype close = filter.lastIndexOf(u')');
    if (open >= 0 && close > open)
        patterns = filter.mid(open + 1, close - open - 1);
    QStringList suffixes;
    for (const QString& pattern : patterns.split(u' ', Qt::SkipEmptyParts)) {
        if (!pattern.startsWith(QLatin1String("*.")))
            continue;
        const QString suffix = pattern.mid(2);
        if (!suffix.isEmpty() && !suffix.contains(u'*') && !suffix.contains(u'?'))
            suffixes.append(suffix);
    }
    return suffixes;
}

QString with_filter_suffix(const QString& path, const QString& filter)
{
    const QStringList suffixes = filter_suffixes(filter);
    if (path.isEmpty() || suffixes.isEmpty())
        return path;
    for (const QString& suffix : suffixes)
        if (path.endsWith(u'.' + suffix, Qt::CaseInsensitive))
            return path;
    return path.endsWith(u'.') ? path + suffixes.first() : path + u'.' + suffixes.first();
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    QString chosen;
    QString selected;
    if (has_responder())
        chosen = ask(kind::save_file, caption, dir, filter).paths.value(0);
    else
        chosen = QFileDialog::getSaveFileName(parent, caption, dir, filter, &selected);
    if (selected.isEmpty())
        selected = filter.section(QStringLiteral(";;"), 0, 0);
    const QString path = with_filter_suffix(chosen, selected);
    // The dialog asked about the name as typed; the name with its suffix is
    // another file, which may exist.
    if (path != chosen && QFileInfo::exists(path)) {
        const QString text = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(path).fileName());
        if (question(parent, QStringLiteral("Confirm"), text) != QMessageBox::Yes)
            return QString();
    }
    return path;
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (has_responder())
        return ask(kind::open_file, caption, dir, filter).paths.value(0);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (has_responder())
        return ask(kind::directory, caption, dir).paths.value(0);
    return QFileDialog::getExistingDirectory(parent, caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QColor color(const QColor& initial, QWidget* parent, const QString& title)
{
    if (has_responder())
        return ask(kind::color, title, {}, {}, initial).color;
    // Every colour chooser of the program is the non-native dialog, whose
    // custom colours the callers fill in beforehand.
    return QColorDialog::getColor(initial, parent, title, QColorDialog::DontUseNativeDialog);
}

void set_custom_colors(const QList<QColor>& palette)
{
    for (int i = 0; i < palette.size() && i < 15; ++i)
        QColorDialog::setCustomColor(i, palette[i]);
    QColorDialog::setCustomColor(15, QColor(0, 0, 0));
}

axis_range_dialog::axis_range_dialog(QWidget* parent, const QList<double>& bounds) : QDialog(parent)
{
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("Enter Axis Values"), this));
    const QString labels[] = {QStringLiteral("x (lower):"), QStringLiteral("x (upper):"), QStringLiteral("y (lower):"),
                              QStringLiteral("y (upper):")};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QDoubleSpinBox(this);
        box->setMinimum(-99999999);
        box->setMaximum(99999999);
        box->setDecimals(3);
        box->setValue(bounds.value(i));
        form->addRow(labels[i], box);
        boxes.append(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QList<double> axis_range_dialog::bounds() const
{
    QList<double> values;
    for (const QDoubleSpinBox* box : boxes)
        values.append(box->value());
    return values;
}

QList<double> axis_range(QWidget* parent, const QList<double>& bounds)
{
    if (has_responder())
        return ask(kind::axis_range, {}, {}, {}, {}, bounds).values;
    axis_range_dialog dialog(parent, bounds);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.bounds();
}

bool open_url(const QUrl& url)
{
    if (has_responder()) {
        ask(kind::open_url, {}, url.toString());
        return true;
    }
    return QDesktopServices::openUrl(url);
}

namespace {

constexpr int default_progress_delay_ms = 1000;
int progress_delay_ms = -1;  // set by tests; negative: the default

// The progress bar counts in thousandths: the work's own units may pass
// the range of an int.
constexpr int progress_steps = 1000;

int progress_step(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    return static_cast<int>(std::clamp<qint64>(done * progress_steps / total, 0, progress_steps));
}

}  // namespace

void set_progress_delay(int ms) { progress_delay_ms = ms; }

progress::progress(QWidget* parent, const QString& title, const QString& text, qint64 total)
    : parent_(parent), title_(title), text_(text), total_(total)
{
    started_.start();
}

progress::~progress() { delete dialog_; }

void progress::show_now()
{
    due_ = true;
    update(done_);
}

void progress::close()
{
    closed_ = true;
    delete dialog_;
}

void progress::show_dialog()
{
    made_ = true;
    dialog_ = new QProgressDialog(text_, QStringLiteral("Cancel"), 0, progress_steps, parent_);
    // The dialog's own setValue runs the event loop while it is modal; its
    // bar is set directly instead, so an update never runs a slot of the
    // window in the middle of the caller's work.
    bar_ = new QProgressBar;
    dialog_->setBar(bar_);
    dialog_->setWindowTitle(title_);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // Its own timer then shows it at once too, and never again later.
    dialog_->setMinimumDuration(0);
    // Escape and the close button hide the dialog without its Cancel
    // signal: every way of closing it counts as Cancel.
    QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this] { cancelled_ = true; });
    QObject::connect(dialog_, &QDialog::rejected, dialog_, [this] { cancelled_ = true; });
    show_done();
    dialog_->show();
    shown_ = true;
}

void progress::show_done()
{
    if (done_ < 0) {
        bar_->setRange(0, 0);  // busy
        return;
    }
    bar_->setRange(0, progress_steps);
    bar_->setValue(progress_step(done_, total_));
}

bool progress::update(qint64 done)
{
    done_ = done;
    if (cancelled_)
        return false;
    if (closed_)
        return true;
    const int delay = progress_delay_ms >= 0 ? progress_delay_ms : default_progress_delay_ms;
    due_ = due_ || started_.elapsed() >= delay;
    if (has_responder()) {
        if (due_ && progress_delay_ms >= 0) {
            shown_ = true;
            const answer a = ask(kind::progress, title_, text_, {}, {}, {double(done), double(total_)});
            cancelled_ = a.button == QMessageBox::Cancel;
        }
        return !cancelled_;
    }
    if (due_ && !made_)
        show_dialog();
    if (made_) {
        // A dialog gone with its window counts as Cancel too.
        if (!dialog_ || !dialog_->isVisible())
            cancelled_ = true;
        else
            show_done();
    }
    return !cancelled_;
}

}  // namespace dialogs
