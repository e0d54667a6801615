/*
 * Qt widgets that report user actions to their `owner` as the dialog layer's notifications: a
 * notifying static's click, a numbered link's click, a slider's scroll codes, a tree's selection
 * change with its old and new items, and a list's click. WheelPassesOver keeps value-turning
 * controls without focus from taking the wheel, so the wheel scrolls the page that holds them. A
 * group box draws its caption wrapped when one line would overrun the box. Most notifications are
 * sent only while `owner` is set, and some are held back by a `programmatic_` or `silent_` flag.
 */
#include "platform/ui/Widgets.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Dialog.h"

namespace uiw {

// True tells the caller to keep the control from handling the wheel. False lets the control handle
// it as usual, which happens when the control does not turn a value (scroll bars do not count) or
// has the focus.
bool WheelPassesOver(QWidget* control, QWheelEvent* e) {
    const bool turnsValue = (qobject_cast<QAbstractSlider*>(control) && !qobject_cast<QScrollBar*>(control)) ||
                            qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control);
    if (!turnsValue || control->hasFocus()) return false;
    for (QWidget* outer = control->parentWidget(); outer && !outer->isWindow(); outer = outer->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(outer);
        // Only a control inside the area's viewport counts; the area's own scroll bars and frame
        // children are skipped.
        if (!area || !area->viewport()->isAncestorOf(control)) continue;
        // What the area does with a wheel turned over its page.
        const bool across = std::abs(e->angleDelta().x()) > std::abs(e->angleDelta().y());
        QCoreApplication::sendEvent(across ? area->horizontalScrollBar() : area->verticalScrollBar(), e);
        e->accept();
        return true;
    }
    // With no scroll area around it, the event is ignored, so Qt passes it on to the parents and
    // the control's value stays as it was.
    e->ignore();
    return true;
}

// A CDialog owner gets the cancel, and its OnCancel decides whether the dialog closes; any other
// widget closes the QDialog way.
void DialogWidget::reject() {
    if (auto* dialog = dynamic_cast<CDialog*>(owner)) {
        dialog->OnCancel();
        return;
    }
    QDialog::reject();
}

// `full_` keeps the whole text, and only the shown text is shortened to the contents width.
// setText is called only when the shown text changes.
void StaticWidget::Refresh() {
    if (!pathEllipsis) {
        if (text() != full_) setText(full_);
        return;
    }
    const QString shown = gdi::ElidePath(full_, fontMetrics(), contentsRect().width());
    if (text() != shown) setText(shown);
}

// The box is 2^20 pixels tall, so the height is never cut off; the result is the size of the text
// laid out within the contents width.
QSize StaticWidget::TextNeeds(const QString& text) const {
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    return fontMetrics().boundingRect(QRect(0, 0, contentsRect().width(), 1 << 20), flags, text).size();
}

void StaticWidget::mouseReleaseEvent(QMouseEvent* e) {
    // The STN_CLICKED notification needs `notify`, the left button, and a release inside the
    // control, so a press that is dragged off and released outside does not click.
    if (Mouse(WM_LBUTTONUP, e)) return;  // a subclass handled it: no default click
    QLabel::mouseReleaseEvent(e);
    if (notify && owner && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        owner->NotifyCommand(STN_CLICKED);
}

namespace {

// <a> and <a href="..."> become numbered links; everything else is text.
QString MarkupToHtml(const QString& markup) {
    // Links are numbered from 0 in order and the original anchor's attributes are dropped; for
    // example "See <a href=x>this</a>" becomes "See <a href="#0">this</a>". An unclosed "<a"
    // leaves the rest as escaped text.
    QString html;
    int index = 0;
    int pos = 0;
    while (pos < markup.size()) {
        const qsizetype open = markup.indexOf(QLatin1String("<a"), pos, Qt::CaseInsensitive);
        const qsizetype openEnd = open < 0 ? -1 : markup.indexOf(QLatin1Char('>'), open);
        const qsizetype close = openEnd < 0 ? -1 : markup.indexOf(QLatin1String("</a>"), openEnd, Qt::CaseInsensitive);
        if (open < 0 || openEnd < 0 || close < 0) {
            html += markup.mid(pos).toHtmlEscaped();
            break;
        }
        html += markup.mid(pos, open - pos).toHtmlEscaped();
        html += QStringLiteral("<a href=\"#%1\">").arg(index++);
        html += markup.mid(openEnd + 1, close - openEnd - 1).toHtmlEscaped();
        html += QStringLiteral("</a>");
        // Adding 4 skips the four characters of "</a>".
        pos = static_cast<int>(close + 4);
    }
    return html;
}

}  // namespace

LinkWidget::LinkWidget(QWidget* parent) : Host<QLabel>(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
    // The href "#3" gives link number 3, which is the number MarkupToHtml gave it.
    QObject::connect(this, &QLabel::linkActivated, this,
                     [this](const QString& href) { ActivateLink(href.mid(1).toInt()); });
}

void LinkWidget::SetMarkup(const QString& markup) {
    markup_ = markup;
    setText(MarkupToHtml(markup));
}

void LinkWidget::ActivateLink(int index) {
    if (!owner) return;
    NMLINK link;
    link.hdr.code = NM_CLICK;
    link.iLink = index;
    owner->NotifyParent(&link.hdr);
}

SliderWidget::SliderWidget(QWidget* parent) : Host<QSlider>(Qt::Horizontal, parent) {
    // Tab and click give the focus, but the wheel never does. A slider without the focus therefore
    // never takes the wheel.
    setFocusPolicy(Qt::StrongFocus);  // never from the wheel (WheelPassesOver)
    // actionTriggered comes before the value changes, so it records why the next change happens.
    // Any other action, such as a drag move, maps to TB_THUMBPOSITION.
    QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: pendingCode_ = TB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: pendingCode_ = TB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: pendingCode_ = TB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: pendingCode_ = TB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: pendingCode_ = TB_TOP; break;
            case QAbstractSlider::SliderToMaximum: pendingCode_ = TB_BOTTOM; break;
            default: pendingCode_ = TB_THUMBPOSITION; break;
        }
    });
    // Values set by code (`programmatic_`) notify nothing. Each change during a drag raises
    // TB_THUMBTRACK. Any other change raises the recorded code and then TB_ENDTRACK, and the code
    // is reset so that a later change with no action reports the thumb position.
    QObject::connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
        if (programmatic_ || !owner) return;
        if (isSliderDown()) {
            owner->RaiseHScroll(TB_THUMBTRACK);
            return;
        }
        const UINT code = pendingCode_;
        pendingCode_ = TB_THUMBPOSITION;
        owner->RaiseHScroll(code);
        if (owner) owner->RaiseHScroll(TB_ENDTRACK);
    });
    // Letting go of the thumb ends the drag with TB_THUMBPOSITION, then TB_ENDTRACK.
    QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (!owner) return;
        owner->RaiseHScroll(TB_THUMBPOSITION);
        if (owner) owner->RaiseHScroll(TB_ENDTRACK);
    });
}

TreeWidget::TreeWidget(QWidget* parent) : Host<QTreeWidget>(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
}

// `last_` is the item reported last, so a repeated selection of the same item notifies nothing.
// While `silent_` is set, `last_` is still updated, so the next notification names the right old
// item. The lParam values come from each item's Qt::UserRole data.
void TreeWidget::SelectionChanged() {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QTreeWidgetItem* now = selected.isEmpty() ? nullptr : selected.front();
    if (now == last_) return;
    QTreeWidgetItem* old = last_;
    last_ = now;
    if (silent_ || !owner) return;
    NMTREEVIEW nm;
    nm.hdr.code = TVN_SELCHANGED;
    nm.action = action_;
    nm.itemOld.hItem = old;
    nm.itemOld.lParam = old ? static_cast<LPARAM>(old->data(0, Qt::UserRole).toULongLong()) : 0;
    nm.itemNew.hItem = now;
    nm.itemNew.lParam = now ? static_cast<LPARAM>(now->data(0, Qt::UserRole).toULongLong()) : 0;
    owner->NotifyParent(&nm.hdr);
}

void TreeWidget::Forget(QTreeWidgetItem* item) {
    // This clears `last_` when `item` is `last_` itself or one of its ancestors, so a later
    // notification does not name that item as the old one.
    for (QTreeWidgetItem* p = last_; p; p = p->parent()) {
        if (p == item) {
            last_ = nullptr;
            return;
        }
    }
}

void TreeWidget::mousePressEvent(QMouseEvent* e) {
    // During the base handler, `action_` is TVC_BYMOUSE, so a selection change caused by the press
    // reports the mouse as its cause.
    WithAction(TVC_BYMOUSE, false, [&] { Host<QTreeWidget>::mousePressEvent(e); });
}

void TreeWidget::keyPressEvent(QKeyEvent* e) {
    WithAction(TVC_BYKEYBOARD, false, [&] { QTreeWidget::keyPressEvent(e); });
}

QRect WrappingGroupBox::SingleLineCaption() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

QRect WrappingGroupBox::CaptionRect() const {
    const QRect single = SingleLineCaption();
    // An empty caption, or one whose single line ends within the box, keeps the style's rectangle.
    if (title().isEmpty() || single.right() <= rect().right()) return single;
    // As wide as the box less the caption's indent on both sides.
    const int left = std::max(0, single.left());
    // For example, a 200-pixel box whose caption starts at 8 wraps the caption at 184 pixels.
    const int width = std::max(1, this->width() - 2 * left);
    const QRect lines = fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20),
                                                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title());
    return QRect(left, single.top(), lines.width(), lines.height());
}

void WrappingGroupBox::paintEvent(QPaintEvent* e) {
    const QRect caption = CaptionRect();
    // An unchanged rectangle means the caption did not wrap, so the style paints the box.
    if (caption == SingleLineCaption()) {
        QGroupBox::paintEvent(e);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    // The frame where the style puts it for one line of caption, lower by the
    // further lines, broken where the caption crosses it.
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(option);
    frame.features = option.features;
    frame.lineWidth = option.lineWidth;
    frame.midLineWidth = option.midLineWidth;
    frame.rect = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    // The frame drops by the height of the extra lines: a three-line caption of 15-pixel lines
    // moves it 30 pixels down, but never below the box.
    frame.rect.setTop(std::min(frame.rect.top() + caption.height() - SingleLineCaption().height(), rect().bottom()));
    painter.save();
    // The caption rectangle, widened by 2 pixels on each side, is cut out of the clip so the frame
    // line breaks around the text.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(caption.adjusted(-2, 0, 2, 0))));
    painter.drawPrimitive(QStyle::PE_FrameGroupBox, frame);
    painter.restore();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title());
}

ListWidget::ListWidget(QWidget* parent) : Host<QListWidget>(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// A row in range selects that row and becomes `selectionMark`. Any other row leaves the selection
// alone and is reported as -1.
void ListWidget::Click(int row) {
    if (row >= 0 && row < count()) {
        selectionMark = row;
        setCurrentRow(row);
    }
    if (!owner) return;
    NMITEMACTIVATE nm;
    nm.hdr.code = NM_CLICK;
    nm.iItem = row >= 0 && row < count() ? row : -1;
    owner->NotifyParent(&nm.hdr);
}

void ListWidget::mouseReleaseEvent(QMouseEvent* e) {
    Host<QListWidget>::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    // A release over no item reports a click on row -1.
    const QModelIndex index = indexAt(e->position().toPoint());
    Click(index.isValid() ? index.row() : -1);
}

}  // namespace uiw
