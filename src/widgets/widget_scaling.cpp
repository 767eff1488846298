#include "widgets/widget_scaling.h"

#include "widgets/window_placement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

// Set once by the entry point, before the first window is built.
double program_window_scale = 1.0;

// Kept on the widgets the walk scaled, for natural_size and fit_to_screen.
const char* const window_factor_property = "ondv_window_scale";
const char* const natural_size_property = "ondv_natural_size";
const char* const screen_size_property = "ondv_screen_size";
// The factor of a window that is scaled when it is first shown.
const char* const pending_factor_property = "ondv_pending_scale";

// How a length is rounded to whole pixels. A length that sits inside
// something else (a margin, a spacing, a minimum size) is rounded down, so
// contents that just filled their container at natural size do not outgrow
// it by rounding.
enum class rounding { nearest, down };

// A length in whole pixels. A nonzero length never becomes 0, so one-pixel
// borders and gaps survive any factor.
int pixels(int natural, double f, rounding r = rounding::nearest)
{
    const int scaled = r == rounding::down ? static_cast<int>(std::floor(natural * f + 1e-9)) : qRound(natural * f);
    if (scaled == 0 && natural != 0)
        return natural > 0 ? 1 : -1;
    return scaled;
}

QSize pixels(const QSize& s, double f, rounding r = rounding::nearest)
{
    return QSize(pixels(s.width(), f, r), pixels(s.height(), f, r));
}

QMargins pixels(const QMargins& m, double f, rounding r = rounding::nearest)
{
    return QMargins(pixels(m.left(), f, r), pixels(m.top(), f, r), pixels(m.right(), f, r), pixels(m.bottom(), f, r));
}

template <class length>
length inner(const length& natural, double f)
{
    return pixels(natural, f, rounding::down);
}

// A size limit: "no limit" stays no limit.
int limit(int natural, double f)
{
    return natural >= QWIDGETSIZE_MAX ? natural : inner(natural, f);
}

QSize limit(const QSize& s, double f)
{
    return QSize(limit(s.width(), f), limit(s.height(), f));
}

// The edges are scaled rather than the size, so widgets that touch or line
// up in the form still touch and line up.
QRect edges(const QRect& r, double f)
{
    const int left = qRound(r.x() * f);
    const int top = qRound(r.y() * f);
    int width = qRound((r.x() + r.width()) * f) - left;
    int height = qRound((r.y() + r.height()) * f) - top;
    if (width == 0 && r.width() > 0)
        width = 1;
    if (height == 0 && r.height() > 0)
        height = 1;
    return QRect(left, top, width, height);
}

}  // namespace

QFont readable_font(QFont font)
{
    if (QFontInfo(font).pixelSize() < smallest_readable_pixels)
        font.setPixelSize(smallest_readable_pixels);
    return font;
}

QFont scaled_font(QFont font, double f)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * f);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * f)));
    return font;
}

// A cosmetic pen is one device pixel at any scale. Other pens get thinner,
// but never below one pixel (or their own width, if thinner), so lines stay
// crisp instead of fading out.
QPen scaled_pen(QPen pen, double f)
{
    if (pen.style() == Qt::NoPen || pen.isCosmetic())
        return pen;
    pen.setWidthF(std::max(std::min(1.0, pen.widthF()), pen.widthF() * f));
    return pen;
}

int scaled_pixels(int natural, double f)
{
    return pixels(natural, f);
}

QMargins scaled_margins(const QMargins& natural, double f)
{
    return pixels(natural, f);
}

QSize scaled_limit(const QSize& natural, double f)
{
    return limit(natural, f);
}

namespace {

std::vector<widget_scaler>& widget_scalers()
{
    static std::vector<widget_scaler> scalers;
    return scalers;
}

}  // namespace

bool add_widget_scaler(widget_scaler scaler)
{
    widget_scalers().push_back(scaler);
    return true;
}

namespace {

// Every px and pt value of a style sheet times factor.
QString scaled_lengths(const QString& sheet, double factor)
{
    static const QRegularExpression length(QStringLiteral("(?<![\\w.#-])(-?\\d*\\.?\\d+)(px|pt)\\b"));
    QString out;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& m : length.globalMatch(sheet)) {
        out += QStringView(sheet).mid(done, m.capturedStart() - done);
        const double value = m.captured(1).toDouble();
        if (m.captured(2) == QLatin1String("px")) {
            const int scaled = qRound(value * factor);
            out += QString::number(scaled == 0 && value != 0 ? (value > 0 ? 1 : -1) : scaled);
        } else {
            out += QString::number(value * factor, 'g', 4);
        }
        out += m.captured(2);
        done = m.capturedEnd();
    }
    out += QStringView(sheet).mid(done);
    return out;
}

// A copy of an image at factor times its size, in the user's cache folder;
// the image's own path where no copy can be made. A copy is named by the
// factor and the image's pixels, so later starts reuse it instead of adding
// copies, and a changed image gets a copy of its own.
QString scaled_image(const QString& path, double factor)
{
    static QHash<QString, QString> copies;
    const QString key = QString::number(factor, 'g', 17) + QLatin1Char('|') + path;
    if (const auto it = copies.constFind(key); it != copies.cend())
        return *it;
    QString copy = path;
    const QImage image(path);
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                      + QStringLiteral("/ondravela/scaled-images"));
    if (!image.isNull() && folder.mkpath(QStringLiteral("."))) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(QString::number(factor, 'g', 17).toUtf8());
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        const QString name = folder.filePath(QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".png"));
        if (QFileInfo::exists(name)
            || image.scaled(pixels(image.size(), factor), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .save(name))
            copy = name;
    }
    copies.insert(key, copy);
    return copy;
}

// ------------------------------------------------------------ widgets

// The windows the walk scaled, with their factors. Few windows are open at
// a time, so a list is searched faster than a hash.
std::vector<std::pair<const QWidget*, double>>& scaled_windows()
{
    static std::vector<std::pair<const QWidget*, double>> windows;
    return windows;
}

// The window a widget's lengths follow: its own, except for the list a combo
// box pops up, which Qt draws with its combo box's style.
const QWidget* next_up(const QWidget* w)
{
    if (!w->isWindow())
        return w->parentWidget();
    return qobject_cast<const QComboBox*>(w->parentWidget()) ? w->parentWidget() : nullptr;
}

// The factor of the scaled window a widget belongs to, 1 for any other. The
// walk ends at the widget's own window: a window of its own (a menu, a
// dialog) is scaled, or not, by itself.
double factor_of(const QWidget* widget)
{
    const auto& windows = scaled_windows();
    if (windows.empty())
        return 1.0;
    for (const QWidget* w = widget; w; w = next_up(w))
        for (const auto& [window, factor] : windows)
            if (window == w)
                return factor;
    return 1.0;
}

// The style's own lengths (indicators, frame widths, paddings, arrows,
// scroll bars) scaled like everything else in a scaled window. One style
// serves the whole application: it answers each widget by the window it
// belongs to, so no widget needs a style of its own. (Setting a style on
// every widget of the main window took as long as building it: every
// widget under a style sheet repolishes all its children.)
class scaled_style : public QProxyStyle {
public:
    // Over a style that answers at natural size; takes it over.
    explicit scaled_style(QStyle* base) : QProxyStyle(base) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int natural = QProxyStyle::pixelMetric(metric, option, widget);
        if (natural <= 0 || at_natural_size)
            return natural;
        const double f = factor_of(asked_for(option, widget));
        return f == 1.0 ? natural : pixels(natural, f);
    }

    // Styles place the parts of spin boxes and combo boxes with lengths of
    // their own (a 14-pixel button), not only with pixel metrics. The parts
    // are therefore laid out at the control's natural size and scaled back.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override
    {
        const double f = option && !at_natural_size ? factor_of(asked_for(option, widget)) : 1.0;
        if (f == 1.0)
            return QProxyStyle::subControlRect(control, option, part, widget);
        // The option is the caller's own; its rect is put back at once.
        auto* natural = const_cast<QStyleOptionComplex*>(option);
        const QRect screen = natural->rect;
        natural->rect = edges(screen, 1.0 / f);
        at_natural_size = true;
        const QRect rect = QProxyStyle::subControlRect(control, natural, part, widget);
        at_natural_size = false;
        natural->rect = screen;
        return edges(rect, f);
    }

private:
    // The widget a question is about: the one passed, else the one the
    // option was filled from.
    static const QWidget* asked_for(const QStyleOption* option, const QWidget* widget)
    {
        if (widget)
            return widget;
        return option ? qobject_cast<const QWidget*>(option->styleObject) : nullptr;
    }

    mutable bool at_natural_size = false;
};

// The application's style made the scaled one, over a fresh copy of the
// style it has now (the copy answers at natural size; the application owns
// the scaled style from here on).
void use_scaled_application_style()
{
    if (!dynamic_cast<const scaled_style*>(QApplication::style()))
        QApplication::setStyle(new scaled_style(QStyleFactory::create(QApplication::style()->name())));
}

// A widget a Qt widget made for itself (a spin box's line edit, a scroll
// area's viewport); the widget that made it gives it its font.
bool is_internal(const QWidget* w)
{
    return w->objectName().startsWith(QLatin1String("qt_"));
}

bool in_window_of(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        if (w->isWindow())
            return false;
    return true;
}

void scale_layout(QLayout* layout, double f)
{
    layout->setContentsMargins(inner(layout->contentsMargins(), f));
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        if (grid->horizontalSpacing() > 0)
            grid->setHorizontalSpacing(inner(grid->horizontalSpacing(), f));
        if (grid->verticalSpacing() > 0)
            grid->setVerticalSpacing(inner(grid->verticalSpacing(), f));
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        if (form->horizontalSpacing() > 0)
            form->setHorizontalSpacing(inner(form->horizontalSpacing(), f));
        if (form->verticalSpacing() > 0)
            form->setVerticalSpacing(inner(form->verticalSpacing(), f));
    } else if (layout->spacing() > 0) {
        layout->setSpacing(inner(layout->spacing(), f));
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* nested = item->layout()) {
            scale_layout(nested, f);
        } else if (QSpacerItem* spacer = item->spacerItem()) {
            const QSizePolicy policy = spacer->sizePolicy();
            const QSize hint = inner(spacer->sizeHint(), f);
            spacer->changeSize(hint.width(), hint.height(), policy.horizontalPolicy(), policy.verticalPolicy());
        }
    }
    layout->invalidate();
}

void scale_header(QHeaderView* header, double f)
{
    // Read first: a new default size is given to every section at once.
    std::vector<int> sizes;
    for (int i = 0; i < header->count(); ++i)
        sizes.push_back(header->sectionSize(i));
    header->setMinimumSectionSize(inner(header->minimumSectionSize(), f));
    header->setDefaultSectionSize(inner(header->defaultSectionSize(), f));
    for (int i = 0; i < header->count(); ++i) {
        const QHeaderView::ResizeMode mode = header->sectionResizeMode(i);
        if (!header->isSectionHidden(i) && (mode == QHeaderView::Interactive || mode == QHeaderView::Fixed))
            header->resizeSection(i, inner(sizes[static_cast<std::size_t>(i)], f));
    }
}

// The texts a widget shows in its own font.
QStringList texts_of(const QWidget* w)
{
    QStringList texts;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->textFormat() == Qt::PlainText ||
            (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
            texts.append(label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        texts.append(button->text());
    } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i)
            if (!combo->itemData(i, Qt::FontRole).isValid())
                texts.append(combo->itemText(i));
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        texts.append(group->title());
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            texts.append(tabs->tabText(i));
    }
    texts.removeAll(QString());
    return texts;
}

double text_width(const QFontMetricsF& metrics, const QString& text)
{
    double width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// Rich text draws sub- and superscripts at two thirds of the font's whole
// point size, so a small fractional size loses much of its subscripts
// (7.35 pt gives 4 pt, where 12 pt gives 8). In pixels the rounding is finer.
bool has_sub_or_superscript(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    return label && label->textFormat() != Qt::PlainText &&
           (label->text().contains(QLatin1String("<sub>"), Qt::CaseInsensitive) ||
            label->text().contains(QLatin1String("<sup>"), Qt::CaseInsensitive));
}

QFont scaled_in_pixels(QFont font, double f)
{
    font.setPixelSize(std::max(1, qRound(QFontInfo(font).pixelSize() * f)));
    return font;
}

// Text does not shrink quite in step with its font: glyphs are placed on
// whole pixels and small sizes are drawn relatively wider. A text that just
// fitted its widget would then be cut, so the font is made a little smaller
// until every text of the widget is at most factor times its natural width.
void keep_text_width(QWidget* w, const QFont& natural, double f)
{
    const QStringList texts = texts_of(w);
    if (texts.isEmpty())
        return;
    QFont font = w->font();
    if (font.pointSizeF() <= 0)
        return;
    // Text widths change in steps of whole pixels, so each try goes a little
    // further than the ratio; never below 85 % of the scaled size.
    const double smallest = font.pointSizeF() * 0.85;
    // Measured once, not on every try: shaping the texts is most of the
    // walk's time for a widget with many items.
    const QFontMetricsF natural_metrics(natural);
    std::vector<double> natural_widths(static_cast<std::size_t>(texts.size()), -1.0);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QFontMetricsF metrics(font);
        double ratio = 1.0;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const double wide = text_width(metrics, texts[i]);
            if (wide <= 0)
                continue;
            double& natural_width = natural_widths[static_cast<std::size_t>(i)];
            if (natural_width < 0)
                natural_width = text_width(natural_metrics, texts[i]);
            ratio = std::min(ratio, natural_width * f / wide);
        }
        if (ratio >= 1.0)
            break;
        font.setPointSizeF(std::max(smallest, font.pointSizeF() * ratio - 0.05));
    }
    if (font != w->font())
        w->setFont(font);
}

// The list as wide as its items ask for: Qt sizes it by the box's own font.
void fit_list_width(QComboBox* combo)
{
    QAbstractItemView* list = combo->view();
    list->setMinimumWidth(list->sizeHintForColumn(combo->modelColumn()) + 2 * list->frameWidth());
}

// A combo box's list draws each item in the item's own font, or else in the
// combo box's font (not the list's): a combo box whose font is too small to
// read gives every item, and every item added later, a readable font of its
// own, and the list the width they need. The box itself keeps its font,
// which its layout allows.
void keep_list_readable(QComboBox* combo)
{
    const QFont font = readable_font(combo->font());
    // The list is as wide as the box unless told otherwise, which would cut
    // the larger texts; it gets the width its items ask for.
    const auto give = [combo, font](int first, int last) {
        for (int i = first; i <= last; ++i)
            if (!combo->itemData(i, Qt::FontRole).isValid())
                combo->setItemData(i, font, Qt::FontRole);
        fit_list_width(combo);
    };
    give(0, combo->count() - 1);
    QObject::connect(combo->model(), &QAbstractItemModel::rowsInserted, combo,
                     [give](const QModelIndex& parent, int first, int last) {
                         if (!parent.isValid())
                             give(first, last);
                     });
}

// ------------------------------------------------------------ readable texts

// The text a widget draws in its own font, one entry per text it may show
// (every item of a combo box, every tab); none for a widget that draws no
// text of its own or draws it where this walk cannot judge its room.
QStringList drawn_texts(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->pixmap().isNull() && !label->text().isEmpty() ? QStringList{label->text()} : QStringList();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return {spin->text()};
    // A font chooser lists whatever the machine has installed: only the
    // font it shows counts.
    if (const auto* fonts = qobject_cast<const QFontComboBox*>(w))
        return {fonts->currentText()};
    // The box shows any of its items in its own font, whatever font its list
    // gives them.
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        if (combo->isEditable())
            texts.append(combo->currentText());
        return texts;
    }
    if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
        QStringList texts;
        for (int i = 0; header->model() && i < header->count(); ++i)
            if (!header->isSectionHidden(i))
                texts.append(header->model()->headerData(i, header->orientation()).toString());
        return texts;
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w);
        view && view->model() && view->model()->rowCount() > 0 && !qobject_cast<const QComboBox*>(w->parentWidget()))
        return {view->model()->index(0, 0).data().toString()};
    return texts_of(w);
}

// Whether a widget's texts, in the font it has now, fit the room it has now:
// the whole text on one line (a label's lines, a box's value, each item of
// a combo box), as tall as the widget allows.
bool texts_have_room(const QWidget* w, const QStringList& texts)
{
    // A text is as tall as its font's pixel size: its letters, ascenders
    // and descenders stand within it.
    const QFontMetrics metrics(w->font());
    const int text_height = QFontInfo(w->font()).pixelSize();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap())
            return label->heightForWidth(label->width()) <= label->height();
        const QSize needed = label->sizeHint();
        return needed.width() <= label->width() && needed.height() <= label->height();
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const QSize needed = w->sizeHint();
        return needed.width() <= w->width() && text_height <= w->height();
    }
    if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text = header->model()->headerData(i, header->orientation()).toString();
            const bool across = header->orientation() == Qt::Horizontal;
            const int width = across ? header->sectionSize(i) : header->width();
            const int height = across ? header->height() : header->sectionSize(i);
            if (metrics.horizontalAdvance(text) + 4 > width || text_height > height)
                return false;
        }
        return true;
    }
    // The cells of a list or table: as tall as a row.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
        const QRect row = view->visualRect(view->model()->index(0, 0));
        return row.isEmpty() || text_height <= row.height();
    }
    QRect room = w->rect();
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        room = w->rect().adjusted(frame, frame, -frame, -frame);
        if (!button->icon().isNull())
            room.setWidth(room.width() - button->iconSize().width() - 4);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
        if (const QLineEdit* edit = spin->findChild<QLineEdit*>())
            room = QRect(QPoint(), edit->size()).adjusted(2, 0, -2, 0);
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        // The tabs take the width their texts ask for: they must all fit
        // beside each other, as the bar takes the height they need.
        return !w->parentWidget() || tabs->sizeHint().width() <= w->parentWidget()->width();
    } else if (qobject_cast<const QGroupBox*>(w)) {
        return false;  // the title is laid out by the box's style; left as it is
    }
    if (text_height > room.height())
        return false;
    for (const QString& text : texts)
        if (text_width(QFontMetricsF(w->font()), text) > room.width())
            return false;
    return true;
}

// Brings a text the factor took below the readable size up to it where its
// widget has the room at the window's scaled size.
void make_text_readable(QWidget* w)
{
    if (QFontInfo(w->font()).pixelSize() >= smallest_readable_pixels)
        return;
    const QStringList texts = drawn_texts(w);
    if (texts.isEmpty())
        return;
    // Where the readable size would cut the text, the largest size that
    // still fits: a pixel more is still easier to read.
    const QFont small = w->font();
    bool grown = false;
    for (int pixels = smallest_readable_pixels; pixels > QFontInfo(small).pixelSize() && !grown; --pixels) {
        QFont larger = small;
        larger.setPixelSize(pixels);
        w->setFont(larger);
        grown = texts_have_room(w, texts);
    }
    if (!grown)
        w->setFont(small);
    // A widget Qt made for it (a spin box's line edit) shows its font.
    for (QWidget* part : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (is_internal(part) && part->font() == small)
            part->setFont(w->font());
}

// The room a widget has is known once its layout has placed it, which for a
// page of a stack not yet shown is only after the page is first shown (the
// layout places it once the events of the showing have been handled): each
// text is judged then, once.
class readable_text_keeper : public QObject {
public:
    using QObject::QObject;

    void watch(QWidget* w)
    {
        if (QFontInfo(w->font()).pixelSize() < smallest_readable_pixels && !drawn_texts(w).isEmpty())
            w->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            judge_when_placed(static_cast<QWidget*>(watched), 3);
        }
        return false;
    }

private:
    void judge_when_placed(QWidget* w, int tries)
    {
        QMetaObject::invokeMethod(this, [this, w = QPointer<QWidget>(w), tries] {
            if (!w || !w->isVisible())
                return;
            if (w->width() > 0 && w->height() > 0)
                make_text_readable(w);
            else if (tries > 1)
                judge_when_placed(w, tries - 1);
        }, Qt::QueuedConnection);
    }
};

// Everything of one widget but its font and its style sheet.
void scale_widget(QWidget* w, bool is_root, double f)
{
    // Limits first, so the new geometry is not held to the old ones.
    if (w->minimumSize() != QSize(0, 0))
        w->setMinimumSize(limit(w->minimumSize(), f));
    if (w->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        w->setMaximumSize(limit(w->maximumSize(), f));
    const QSize natural = w->size();
    if (is_root)
        w->resize(pixels(natural, f));
    else
        w->setGeometry(edges(w->geometry(), f));
    w->setProperty(natural_size_property, natural);
    w->setProperty(screen_size_property, w->size());

    if (!w->contentsMargins().isNull())
        w->setContentsMargins(inner(w->contentsMargins(), f));
    if (QLayout* layout = w->layout())
        scale_layout(layout, f);

    if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setIconSize(pixels(button->iconSize(), f));
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->iconSize().isValid())
        view->setIconSize(pixels(view->iconSize(), f));
    if (auto* tree = qobject_cast<QTreeView*>(w))
        tree->setIndentation(pixels(tree->indentation(), f));
    if (auto* header = qobject_cast<QHeaderView*>(w))
        scale_header(header, f);
    if (auto* tabs = qobject_cast<QTabBar*>(w))
        tabs->setIconSize(pixels(tabs->iconSize(), f));
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->setIconSize(pixels(combo->iconSize(), f));
        // The list opens over the window, where the layout does not bind it:
        // its text stays readable however small the combo box's own.
        bool larger_items = false;
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant font = combo->itemData(i, Qt::FontRole);
            if (font.metaType() == QMetaType::fromType<QFont>()) {
                const QFont item_font = readable_font(scaled_font(font.value<QFont>(), f));
                combo->setItemData(i, item_font, Qt::FontRole);
                larger_items |= QFontInfo(item_font).pixelSize() > QFontInfo(combo->font()).pixelSize();
            }
        }
        if (readable_font(combo->font()) != combo->font())
            keep_list_readable(combo);
        else if (larger_items)
            fit_list_width(combo);
    }
    if (w->property("ondv_readable").toBool() && readable_font(w->font()) != w->font())
        w->setFont(readable_font(w->font()));
    if (auto* frame = qobject_cast<QFrame*>(w)) {
        frame->setLineWidth(pixels(frame->lineWidth(), f));
        frame->setMidLineWidth(pixels(frame->midLineWidth(), f));
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setMargin(inner(label->margin(), f));
        if (label->indent() > 0)
            label->setIndent(inner(label->indent(), f));
    }
    for (const widget_scaler scaler : widget_scalers())
        scaler(w, f);
}

// Sets a widget's style sheet scaled. A sheet that scales to itself is not
// set again: setting a sheet restyles the widget and everything below it,
// which in a form of a few hundred widgets took longer than building it.
void scale_sheet(QWidget* w, double f)
{
    if (w->styleSheet().isEmpty())
        return;
    const QString scaled = scaled_style_sheet(w->styleSheet(), f);
    if (scaled != w->styleSheet())
        w->setStyleSheet(scaled);
}

}  // namespace

double window_scale()
{
    return program_window_scale;
}

void prepare_scaled_style()
{
    if (window_scale() < 1.0)
        use_scaled_application_style();
}

void set_application_style(QStyle* style)
{
    if (!style)
        return;
    const bool scaled = dynamic_cast<const scaled_style*>(QApplication::style()) != nullptr;
    QApplication::setStyle(scaled ? new scaled_style(style) : style);
}

void set_window_scale(double factor)
{
    program_window_scale = factor > 0 ? factor : 1.0;
}

namespace {

// Whether a window is still to be scaled by the program's factor.
bool still_to_scale(const QWidget* window)
{
    return window && window_scale() < 1.0 && !window->property(window_factor_property).isValid();
}

}  // namespace

void fit_to_screen(QWidget* window)
{
    keep_on_screen(window);
    if (still_to_scale(window)) {
        scale_widget_tree(window, window_scale());
        keep_title_whole(window);
    }
}

void fit_to_screen_when_shown(QWidget* window)
{
    keep_on_screen(window);
    if (still_to_scale(window))
        window->setProperty(pending_factor_property, window_scale());
}

void fit_before_first_show(QWidget* window)
{
    const QVariant factor = window ? window->property(pending_factor_property) : QVariant();
    if (!factor.isValid())
        return;
    window->setProperty(pending_factor_property, QVariant());
    scale_widget_tree(window, factor.toDouble());
    keep_title_whole(window);
}

void scale_widget_tree(QWidget* root, double factor)
{
    if (!root || !(factor > 0) || factor == 1.0)
        return;
    QList<QWidget*> widgets{root};
    for (QWidget* w : root->findChildren<QWidget*>())
        if (in_window_of(w, root))
            widgets.append(w);

    // Fonts first, every widget's from the font it shows before any change.
    // Following the parent is not enough: a widget under a style sheet keeps
    // the font it inherited when the sheet was applied, and a parent's new
    // font must not scale a child's twice.
    std::vector<std::pair<QWidget*, QFont>> fonts;
    fonts.reserve(static_cast<std::size_t>(widgets.size()));
    // A widget Qt made for itself gets its font from the widget that made
    // it, but not through a style sheet: a widget under one does not pass
    // its font on (a table header's viewport kept its natural font). One
    // that showed its maker's font is handed the maker's final one.
    std::vector<QWidget*> shows_makers_font;
    for (QWidget* w : widgets) {
        if (!is_internal(w))
            fonts.emplace_back(w, w->font());
        else if (w->parentWidget() && w->font() == w->parentWidget()->font())
            shows_makers_font.push_back(w);
    }
    for (const auto& [w, font] : fonts)
        w->setFont(has_sub_or_superscript(w) ? scaled_in_pixels(font, factor) : scaled_font(font, factor));
    for (const auto& [w, font] : fonts)
        keep_text_width(w, font, factor);
    for (QWidget* w : shows_makers_font)
        if (w->font() != w->parentWidget()->font())
            w->setFont(w->parentWidget()->font());

    for (QWidget* w : widgets) {
        scale_widget(w, w == root, factor);
        scale_sheet(w, factor);
    }

    // Last, once every length the style gave (layout margins and spacing,
    // icon sizes, header sections) has been set scaled on the widget itself:
    // from now on the style answers this window's widgets scaled.
    use_scaled_application_style();
    auto& windows = scaled_windows();
    windows.emplace_back(root, factor);

    // Texts the factor took below the readable size grow back to it where
    // their widget has the room, as it is laid out when first shown.
    auto* keeper = new readable_text_keeper(root);
    for (const auto& [w, font] : fonts)
        keeper->watch(w);
    // A tab widget's bar is its own: its tabs are texts of their own size.
    for (QWidget* w : shows_makers_font)
        if (qobject_cast<QTabBar*>(w))
            keeper->watch(w);
    QObject::connect(root, &QObject::destroyed, [root] {
        auto& all = scaled_windows();
        all.erase(std::remove_if(all.begin(), all.end(), [root](const auto& w) { return w.first == root; }),
                  all.end());
    });
    root->setProperty(window_factor_property, factor);
}

QString scaled_style_sheet(const QString& sheet, double factor)
{
    QString scaled = scaled_lengths(sheet, factor);
    // Background images are drawn at their own size, so they get a copy at
    // the window's size. Images of "image" and "border-image" fit their
    // widget already.
    static const QRegularExpression background(
        QStringLiteral("(background(?:-image)?\\s*:[^;}]*?url\\(\\s*)([\"']?)([^\"')]+)\\2(\\s*\\))"));
    QString out;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& m : background.globalMatch(scaled)) {
        out += QStringView(scaled).mid(done, m.capturedStart(3) - done);
        out += scaled_image(m.captured(3), factor);
        done = m.capturedEnd(3);
    }
    out += QStringView(scaled).mid(done);
    return out;
}

QSize natural_size(const QWidget* widget)
{
    if (!widget)
        return QSize();
    const double f = scale_of(widget);
    if (f == 1.0)
        return widget->size();
    if (widget->property(screen_size_property).toSize() == widget->size())
        return widget->property(natural_size_property).toSize();
    return QSize(qRound(widget->width() / f), qRound(widget->height() / f));
}

double scale_of(const QWidget* widget)
{
    // Within the widget's own window: a window of its own is scaled (or not)
    // by itself, whatever its parent was.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant factor = w->property(window_factor_property);
        if (factor.isValid())
            return factor.toDouble();
    }
    return 1.0;
}

QSize to_screen(const QWidget* widget, const QSize& natural)
{
    const double f = scale_of(widget);
    return f == 1.0 ? natural : pixels(natural, f);
}
