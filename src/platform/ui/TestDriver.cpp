/*
 * Drives and inspects a dialog's window for tests. It synthesises Qt mouse, wheel and key events,
 * or calls widget methods, on controls found by id. Actions go through Usable, so they return
 * false on controls a user could not reach because they are hidden or disabled. Events go out with
 * sendEvent, so the control's handlers have run before a call returns. The free functions walk
 * every control, including those inside pages, through CollectControls; they return one readable
 * line per window or control that lies outside the screen or its parents, or whose text does not
 * fit. PumpUntil lets a test wait in the message loop.
 */
#include "platform/ui/TestDriver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/Keys.h"
#include "platform/ui/Widgets.h"

namespace {

// Press and release at one point, both delivered at once. The press reports the left button held
// and the release reports none, as a real click does. No move event comes before them.
void ClickWidget(QWidget* w, QPoint at) {
    const QPointF local(at);
    const QPointF global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

}  // namespace

// isVisible is also false when any ancestor is hidden, so a control on a hidden page is not
// usable.
QWidget* DialogDriver::Usable(int id) const {
    CWnd* item = Item(id);
    QWidget* w = item ? item->Widget() : nullptr;
    if (!w || !w->isVisible() || !w->isEnabled()) return nullptr;
    return w;
}

bool DialogDriver::Click(int id) {
    QWidget* w = Usable(id);
    if (!w) return false;
    // The click lands at the centre of the control's own rectangle.
    ClickWidget(w, w->rect().center());
    return true;
}

// Replaces the whole text. selectAll then insert goes through the edit's editing path as typing
// does, and setText afterwards forces the exact text if insert left something else.
bool DialogDriver::Type(int id, const std::wstring& text) {
    auto* edit = dynamic_cast<QLineEdit*>(Usable(id));
    if (!edit || edit->isReadOnly()) return false;
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    edit->insert(QString::fromStdWString(text));
    if (edit->text() != QString::fromStdWString(text)) edit->setText(QString::fromStdWString(text));
    return true;
}

bool DialogDriver::Choose(int id, int index) {
    auto* combo = dynamic_cast<QComboBox*>(Usable(id));
    if (!combo || index < 0 || index >= combo->count()) return false;
    combo->setCurrentIndex(index);
    // setCurrentIndex signals only a change of index. activated is what Qt sends for a user's
    // choice, so it is emitted by hand, even when the index was already selected.
    emit combo->activated(index);
    return true;
}

bool DialogDriver::Choose(int id, const std::wstring& text) {
    auto* combo = dynamic_cast<QComboBox*>(Usable(id));
    // findText gives -1 for a missing entry, which the index overload rejects, so an unknown text
    // returns false.
    return combo && Choose(id, combo->findText(QString::fromStdWString(text), Qt::MatchExactly));
}

bool DialogDriver::Slide(int id, int position) {
    auto* slider = dynamic_cast<QSlider*>(Usable(id));
    if (!slider) return false;
    slider->setValue(position);  // not through CSliderCtrl: a user's move
    return true;
}

bool DialogDriver::ClickLink(int id, int link) {
    auto* w = dynamic_cast<uiw::LinkWidget*>(Usable(id));
    if (!w) return false;
    w->ActivateLink(link);
    return true;
}

bool DialogDriver::ClickListItem(int id, int index) {
    auto* list = dynamic_cast<uiw::ListWidget*>(Usable(id));
    if (!list) return false;
    // An index inside the list clicks the centre of that item's rectangle, which is in viewport
    // coordinates and so goes to the viewport. Any other index, negative ones included, calls the
    // widget's Click with -1.
    if (index >= 0 && index < list->count()) {
        ClickWidget(list->viewport(), list->visualItemRect(list->item(index)).center());
    } else {
        list->Click(-1);
    }
    return true;
}

bool DialogDriver::ClickTreeItem(int id, HTREEITEM item) {
    auto* tree = dynamic_cast<uiw::TreeWidget*>(Usable(id));
    if (!tree || !item) return false;
    // Scrolling first puts the item's rectangle inside the viewport, so the click at its centre
    // reaches the item.
    tree->scrollToItem(item);
    ClickWidget(tree->viewport(), tree->visualItemRect(item).center());
    return true;
}

// `type` is a QEvent::Type value and `at` is in the control's own coordinates. Moves report no
// button changing, while press and release report the left one. `buttonHeld` sets which buttons
// count as down after the event, so MouseDown passes true and MouseUp false.
bool DialogDriver::SendMouse(int id, int type, POINT at, bool buttonHeld) {
    QWidget* w = Usable(id);
    if (!w) return false;
    const QPointF local(QPoint(at.x, at.y));
    const QPointF global(w->mapToGlobal(QPoint(at.x, at.y)));
    const auto eventType = static_cast<QEvent::Type>(type);
    const Qt::MouseButton button = eventType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = buttonHeld ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(Qt::NoButton);
    QMouseEvent event(eventType, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
    return true;
}

bool DialogDriver::MouseDown(int id, POINT at) { return SendMouse(id, QEvent::MouseButtonPress, at, true); }
bool DialogDriver::MouseMove(int id, POINT at, bool buttonHeld) {
    return SendMouse(id, QEvent::MouseMove, at, buttonHeld);
}
bool DialogDriver::MouseUp(int id, POINT at) { return SendMouse(id, QEvent::MouseButtonRelease, at, false); }

bool DialogDriver::Drag(int id, POINT from, POINT to) {
    // One straight move from `from` to `to`, with no points in between; the steps stop at the
    // first one that fails.
    return MouseDown(id, from) && MouseMove(id, to) && MouseUp(id, to);
}

bool DialogDriver::Wheel(int id, POINT at, int delta) {
    QWidget* w = Usable(id);
    if (!w) return false;
    const QPointF local(QPoint(at.x, at.y));
    const QPointF global(w->mapToGlobal(QPoint(at.x, at.y)));
    // A vertical angle delta; a positive `delta` is a turn away from the user. The event goes to
    // this control only, and is not passed to its parents if ignored, unlike WheelAt.
    QWheelEvent event(local, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(w, &event);
    return true;
}

// `inWindow` is in the top-level window's coordinates. The event goes to the deepest widget under
// that point, then up through its parents until one accepts it or a window is reached, as Qt does
// with a real wheel. It returns true even when nothing accepted.
bool DialogDriver::WheelAt(QPoint inWindow, int delta) {
    QWidget* top = window_.Widget() ? window_.Widget()->window() : nullptr;
    if (!top || !top->isVisible()) return false;
    QWidget* w = top->childAt(inWindow);
    if (!w) w = top;
    const QPointF global(top->mapToGlobal(inWindow));
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QWheelEvent event(QPointF(w->mapFrom(top, inWindow)), global, QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // A widget's default wheel handler ignores the event, so it is marked accepted before each
        // send; a receiver that leaves it accepted ends the walk.
        event.setAccepted(true);
        QApplication::sendEvent(w, &event);
        if (event.isAccepted()) break;
    }
    return true;
}

bool DialogDriver::WheelOver(int id, int delta) {
    QWidget* w = Usable(id);
    QWidget* top = w ? w->window() : nullptr;
    if (!top) return false;
    const QPoint middle = w->mapTo(top, w->rect().center());
    // The wheel is sent only when the control's centre is not covered by another widget. A null
    // hit, or a hit outside the control, returns false; otherwise WheelAt starts from the widget
    // under that point.
    QWidget* hit = top->childAt(middle);
    if (hit != w && !w->isAncestorOf(hit)) return false;
    return WheelAt(middle, delta);
}

bool DialogDriver::ChooseMenu(UINT commandId) {
    QWidget* top = window_.Widget() ? window_.Widget()->window() : nullptr;
    if (!top) return false;
    // Each QAction under the top-level window whose data holds a number is matched against the
    // command id. The first enabled match, in findChildren order, is triggered, so a greyed
    // command returns false.
    for (QAction* action : top->findChildren<QAction*>()) {
        if (action->data().isValid() && action->data().toUInt() == commandId && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

bool DialogDriver::SendKey(UINT virtualKey, bool ctrl, int focusId, bool press, bool release) {
    int key = 0;
    bool keypad = false;
    // Keys that QtKeyFromVirtualKey cannot map return false, and no event is sent.
    if (!QtKeyFromVirtualKey(virtualKey, &key, &keypad)) return false;
    QWidget* top = window_.Widget() ? window_.Widget()->window() : nullptr;
    if (!top) return false;
    // The window is made active first so that focus-dependent handling acts as it would with the
    // window in front.
    top->activateWindow();
    QApplication::setActiveWindow(top);
    if (focusId) {
        QWidget* w = Usable(focusId);
        if (!w) return false;
        w->setFocus(Qt::OtherFocusReason);
    }
    // The event goes to the application's focus widget, then the window's own focus widget, and
    // last the window itself. A `focusId` of 0 keeps the focus as it is.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = top->focusWidget() ? top->focusWidget() : top;
    Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    // Keypad keys carry KeypadModifier so handlers can tell them from the main keyboard's keys.
    if (keypad) modifiers |= Qt::KeypadModifier;
    // Only printable ASCII keys without Ctrl carry text, always lower case since Shift is never
    // sent: Qt::Key_A gives "a", and Ctrl+A gives no text.
    const QString text = (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !ctrl)
                             ? QString(QChar(key)).toLower()
                             : QString();
    // Separate press and release flags let TypeKey build strokes where Ctrl and the key overlap in
    // different orders.
    if (press) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &down);
    }
    if (release) {
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &up);
    }
    return true;
}

bool DialogDriver::PressKey(UINT virtualKey, bool ctrl, int focusId) {
    return SendKey(virtualKey, ctrl, focusId, true, true);
}

bool DialogDriver::KeyDown(UINT virtualKey, bool ctrl, int focusId) {
    return SendKey(virtualKey, ctrl, focusId, true, false);
}

bool DialogDriver::KeyUp(UINT virtualKey, bool ctrl, int focusId) {
    return SendKey(virtualKey, ctrl, focusId, false, true);
}

bool DialogDriver::TypeKey(UINT virtualKey, CtrlOrder order, int focusId) {
    // A release carries the modifiers held just before it, as X11 reports
    // them: Ctrl's own release still has Ctrl.
    switch (order) {
    case CtrlOrder::kNone:
        // Only the first step moves the focus; later steps go to whatever has it then. Each &&
        // stops at the first failing step.
        return KeyDown(virtualKey, false, focusId) && KeyUp(virtualKey, false);
    case CtrlOrder::kKeyLetGoFirst:
        return KeyDown(VK_CONTROL, true, focusId) && KeyDown(virtualKey, true) && KeyUp(virtualKey, true) &&
               KeyUp(VK_CONTROL, true);
    case CtrlOrder::kCtrlLetGoFirst:
        // Ctrl is released while the key is still held, so the key's own release carries no Ctrl.
        return KeyDown(VK_CONTROL, true, focusId) && KeyDown(virtualKey, true) && KeyUp(VK_CONTROL, true) &&
               KeyUp(virtualKey, false);
    case CtrlOrder::kCtrlAfterKey:
        // The key goes down bare, and Ctrl arrives before it is released, so only the release
        // carries Ctrl.
        return KeyDown(virtualKey, false, focusId) && KeyDown(VK_CONTROL, true) && KeyUp(virtualKey, true) &&
               KeyUp(VK_CONTROL, true);
    }
    // Reached only for a value outside the four orders.
    return false;
}

void DialogDriver::Close() {
    // reject ends a QDialog as Cancel would. A window whose widget is not a QDialog, such as a
    // page, stays open.
    if (auto* dialog = dynamic_cast<QDialog*>(window_.Widget())) dialog->reject();
}

std::wstring DialogDriver::Text(int id) const {
    CWnd* item = Item(id);
    return item ? item->GetWindowText() : std::wstring();
}

std::wstring DialogDriver::ShownText(int id) const {
    CWnd* item = Item(id);
    if (!item) return {};
    // A label's own text is read rather than the window text.
    if (auto* label = dynamic_cast<QLabel*>(item->Widget())) return label->text().toStdWString();
    return item->GetWindowText();
}

// Only BST_CHECKED counts, so any other state reads as false.
bool DialogDriver::IsChecked(int id) const { return window_.IsDlgButtonChecked(id) == BST_CHECKED; }

bool DialogDriver::IsVisible(int id) const {
    CWnd* item = Item(id);
    return item && item->IsWindowVisible();
}

bool DialogDriver::IsEnabled(int id) const {
    CWnd* item = Item(id);
    return item && item->IsWindowEnabled();
}

int DialogDriver::CurSel(int id) const {
    auto* combo = dynamic_cast<CComboBox*>(Item(id));
    // -1 also when the control is not a combo box.
    return combo ? combo->GetCurSel() : -1;
}

// The entries of a combo box or the item texts of a list control, in index order; other controls
// give an empty list.
std::vector<std::wstring> DialogDriver::Items(int id) const {
    std::vector<std::wstring> out;
    CWnd* item = Item(id);
    if (auto* combo = dynamic_cast<CComboBox*>(item)) {
        for (int i = 0; i < combo->GetCount(); ++i) out.push_back(combo->GetLBText(i));
    } else if (auto* list = dynamic_cast<CListCtrl*>(item)) {
        for (int i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
    }
    return out;
}

std::wstring DialogDriver::ToolTip(int id) const {
    CWnd* item = Item(id);
    return item && item->Widget() ? item->Widget()->toolTip().toStdWString() : std::wstring();
}

namespace {

// Every control of `window` and of the pages in it, in creation order.
void CollectControls(const CWnd& window, std::vector<CWnd*>& out) {
    for (CWnd* child : window.GetChildren()) {
        // Children without a host are not controls and are skipped. A negative kind marks a page,
        // whose controls are gathered in its place, in order.
        const uiw::HostBase* host = child->Widget() ? uiw::HostOf(child->Widget()) : nullptr;
        if (!host) continue;
        if (host->kind < 0)
            CollectControls(*child, out);  // a page
        else
            out.push_back(child);
    }
}

// Builds one line such as: dialog 100, control 1001 "Name" at 7,7 50x14. The template id is 0 when
// the parent is not a CDialog, and line breaks in the text become spaces so the result stays on
// one line.
std::wstring Describe(const CWnd& control, const QRect& box) {
    const auto* dialog = dynamic_cast<const CDialog*>(control.GetParent());
    const QString text = QString::fromStdWString(control.GetWindowText()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("dialog %1, control %2 \"%3\" at %4,%5 %6x%7")
        .arg(dialog ? dialog->GetTemplateId() : 0)
        .arg(control.GetDlgCtrlID())
        .arg(text)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height())
        .toStdWString();
}

QString Size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// Why the text of `w` does not fit its box as drawn, or an empty text.
QString TextOverflow(QWidget* w, const uiw::HostBase& host) {
    // The host's kind holds the Ctl value from the dialog table.
    const Ctl kind = static_cast<Ctl>(host.kind);
    if (auto* label = dynamic_cast<uiw::StaticWidget*>(w)) {
        // Only plain Static labels are measured. Path-ellipsis labels shorten their text to fit,
        // and empty ones have nothing to clip. Needed size is compared with contentsRect, the area
        // inside the label's frame.
        if (kind != Ctl::Static || label->pathEllipsis || label->FullText().isEmpty()) return {};
        const QRect box = label->contentsRect();
        const QSize need = label->TextNeeds(label->FullText());
        if (need.width() <= box.width() && need.height() <= box.height()) return {};
        return QStringLiteral("its text needs %1 in %2").arg(Size(need), Size(box.size()));
    }
    if (auto* link = dynamic_cast<uiw::LinkWidget*>(w)) {
        if (link->text().isEmpty()) return {};
        // A link's size hint is its full text's size, compared with its current size.
        const QSize need = link->sizeHint();
        if (need.width() <= link->width() && need.height() <= link->height()) return {};
        return QStringLiteral("its text needs %1 in %2").arg(Size(need), Size(link->size()));
    }
    if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const bool check = dynamic_cast<QCheckBox*>(button) != nullptr;
        const bool radio = dynamic_cast<QRadioButton*>(button) != nullptr;
        // The style's contents rectangle leaves out the check or radio indicator, so the text is
        // measured only against the space it actually gets.
        const QStyle::SubElement element = check   ? QStyle::SE_CheckBoxContents
                                           : radio ? QStyle::SE_RadioButtonContents
                                                   : QStyle::SE_PushButtonContents;
        const QRect box = button->style()->subElementRect(element, &option, button);
        // TextShowMnemonic keeps a '&' mnemonic marker from counting toward the width.
        QSize need = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        if (!check && !radio && !button->icon().isNull())
            need.rwidth() += button->iconSize().width() + 4;  // the image and the gap beside it
        if (need.width() <= box.width() && need.height() <= box.height()) return {};
        return QStringLiteral("its text needs %1 in %2").arg(Size(need), Size(box.size()));
    }
    if (auto* group = dynamic_cast<uiw::WrappingGroupBox*>(w)) {
        if (group->title().isEmpty()) return {};
        const QRect caption = group->CaptionRect();
        // The caption must lie within the box on its left, right and bottom; its top is not
        // checked.
        if (caption.left() < 0 || caption.right() > group->rect().right() || caption.bottom() > group->rect().bottom())
            return QStringLiteral("its caption (%1 at %2,%3) does not fit the box")
                .arg(Size(caption.size()))
                .arg(caption.x())
                .arg(caption.y());
        // Nothing of the dialog may lie on the caption.
        const QRect onParent = caption.translated(group->pos());
        for (QWidget* other : group->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const uiw::HostBase* host = uiw::HostOf(other);
            // Controls hidden while the box shows take turns with it.
            if (other == group || !host || host->kind < 0 || (other->isHidden() && !group->isHidden()) ||
                !other->geometry().intersects(onParent))
                continue;
            const CWnd* owner = host->owner;
            return QStringLiteral("its caption (%1 at %2,%3) lies under control %4")
                .arg(Size(caption.size()))
                .arg(onParent.x())
                .arg(onParent.y())
                .arg(owner ? owner->GetDlgCtrlID() : 0);
        }
    }
    return {};
}

}  // namespace

// Reports a window frame reaching outside the available area of its screen, then each visible
// control lying outside any widget it is drawn in. With no screen, the area is an empty rectangle,
// which contains nothing, so the window is reported.
std::vector<std::wstring> UnreachableControls(CWnd& window) {
    std::vector<std::wstring> problems;
    QWidget* top = window.Widget() ? window.Widget()->window() : nullptr;
    if (!top) return {L"the window is not open"};
    const QRect area = top->screen() ? top->screen()->availableGeometry() : QRect();
    // With a native window the frame is the geometry plus the platform's frame margins; otherwise
    // Qt's frameGeometry is used.
    const QRect frame = top->windowHandle() ? top->geometry().marginsAdded(top->windowHandle()->frameMargins())
                                            : top->frameGeometry();
    if (!area.contains(frame)) {
        problems.push_back(QStringLiteral("the window (%1 at %2,%3) reaches beyond the available area (%4 at %5,%6)")
                               .arg(Size(frame.size()))
                               .arg(frame.x())
                               .arg(frame.y())
                               .arg(Size(area.size()))
                               .arg(area.x())
                               .arg(area.y())
                               .toStdWString());
    }
    std::vector<CWnd*> controls;
    CollectControls(window, controls);
    for (CWnd* control : controls) {
        QWidget* w = control->Widget();
        // Hidden controls, and controls of zero size, cannot be reached or seen, so they are not
        // checked.
        if (!w->isVisible() || w->size().isEmpty()) continue;
        // The control must lie inside each widget it lies in, up to the
        // window or to the contents of an area that scrolls.
        QRect box = w->rect();
        for (QWidget* at = w; !at->isWindow();) {
            // A scroll area's contents widget sits in its viewport, so the grandparent is the
            // scroll area. From there on, the area's own rectangle is checked instead of the
            // control's place in the contents.
            if (auto* scroll = qobject_cast<QScrollArea*>(at->parentWidget() ? at->parentWidget()->parentWidget() : nullptr);
                scroll && scroll->widget() == at) {
                at = scroll;  // reachable by scrolling; the area itself must show
                box = scroll->rect();
                continue;
            }
            QWidget* parent = at->parentWidget();
            box.translate(at->pos());
            // The box is in the parent's coordinates at this point. A control at x 300 and 40 wide
            // in a 320-wide page fails here, since 300 to 339 leaves the page. Each control is
            // reported once, at the first parent it leaves, with its box in window coordinates.
            if (!parent->rect().contains(box)) {
                problems.push_back(Describe(*control, w->rect().translated(w->mapTo(top, QPoint(0, 0)))) +
                                   QStringLiteral(": beyond the %1 area that shows it").arg(Size(parent->size())).toStdWString());
                break;
            }
            at = parent;
        }
    }
    return problems;
}

std::vector<std::wstring> ClippedTexts(CWnd& window) {
    std::vector<std::wstring> problems;
    std::vector<CWnd*> controls;
    CollectControls(window, controls);
    for (CWnd* control : controls) {
        QWidget* w = control->Widget();
        const uiw::HostBase* host = uiw::HostOf(w);
        if (!host) continue;
        const QString why = TextOverflow(w, *host);
        // Here the box is given in the parent's coordinates, unlike UnreachableControls, which
        // gives window coordinates.
        if (!why.isEmpty()) problems.push_back(Describe(*control, w->geometry()) + L": " + why.toStdWString());
    }
    return problems;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Hands the wait to the shared message loop, so timers and other windows keep being served
    // while the test waits.
    return PumpMessagesUntil(done, timeout);
}
