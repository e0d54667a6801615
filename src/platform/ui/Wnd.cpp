/*
 * Runs the window objects on top of Qt widgets. Each CWnd attaches a widget (plus an optional
 * client widget), gets a handle that is entered in a process-wide map, and becomes the owner in
 * the widget's HostBase, so Qt paint, mouse, wheel and resize events come back through the Handle*
 * methods into the overridable On* handlers. The base handlers call Default(), and an event counts
 * as taken only when defaultRequested_ stayed false. Commands and notifications go to the parent's
 * handle as WM_COMMAND, WM_NOTIFY or WM_HSCROLL; WindowProc sends them on to the handlers
 * registered with MapCommand and MapNotify. Destroying runs OnDestroy, then the children, then
 * unlinking and detaching, and deletes the widget last.
 */
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>

#include "platform/core/Numbers.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Widgets.h"

namespace {

// Live window objects by handle; touched on the user-interface thread only.
std::unordered_map<std::uint32_t, CWnd*>& Windows() {
    // A function-local static is built on its first use, so no other file's static initialisation
    // can reach it before it exists.
    static std::unordered_map<std::uint32_t, CWnd*> windows;
    return windows;
}

// The destructor clears it when the main window dies. AttachWidget republishes the handle when
// SetMainWnd named a window before it had a widget.
std::atomic<CWnd*> g_mainWnd{nullptr};

// Runs `f` on the user-interface thread (directly when already there) and
// returns its result.
template <class F>
auto OnUi(F&& f) -> decltype(f()) {
    using R = decltype(f());
    // Already on the user-interface thread, so `f` runs inline. For a void `f`, `return f();` is
    // still valid.
    if (IsUiThread()) return f();
    if constexpr (std::is_void_v<R>) {
        InvokeOnUiThread(f);
    } else {
        // R must be default-constructible. `result` is captured by reference and read as soon as
        // InvokeOnUiThread returns, so the code relies on the lambda having run by then.
        R result{};
        InvokeOnUiThread([&] { result = f(); });
        return result;
    }
}

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

// Set as the CDC's text colour before OnCtlColor runs, so a handler that sets any real colour,
// black (0) included, can be told from one that set none.
constexpr COLORREF kUnset = 0x01000000;  // not a colour: "the handler left the text colour"

}  // namespace

namespace uiw {

// Null for any widget the layer did not wrap in Host or DialogWidget, for example a plain
// QGroupBox.
HostBase* HostOf(QWidget* widget) { return dynamic_cast<HostBase*>(widget); }

CWnd* OwnerOf(QWidget* widget) {
    // Within one window only: a Qt dialog (message box, file dialog) opened
    // over one of ours belongs to none of our window objects.
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // Hosts without an owner are skipped, for example a widget whose window object has already
        // detached, and the walk goes on to the enclosing widgets.
        if (HostBase* h = HostOf(w); h && h->owner) return h->owner;
    }
    return nullptr;
}

// Only the left button, Shift and Control are translated. Other buttons and Alt leave no trace in
// the flags.
UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    UINT flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Runs before every paint of a hosted control that asks for colours.
void ApplyControlColors(QWidget* widget, HostBase& host) {
    if (!host.ctlColorKind || !host.owner) return;
    // The palette is captured once, before the first colours are applied. Each call then starts
    // again from that base, so colours do not build up and a handler that stops giving a colour
    // brings back the original.
    if (!host.paletteCaptured) {
        host.basePalette = widget->palette();
        host.paletteCaptured = true;
    }
    COLORREF text = 0, background = 0;
    bool hasBackground = false;
    const bool hasText = host.owner->QueryColors(host.ctlColorKind, &text, &background, &hasBackground);
    QPalette palette = host.basePalette;
    // Only the Active and Inactive groups take the text colour, so disabled controls keep the text
    // colour of the base palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (hasText) {
            for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(group, role, gdi::ToQColor(text));
        }
        if (hasBackground) {
            for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
                palette.setColor(group, role, gdi::ToQColor(background));
        }
    }
    if (hasBackground) {
        palette.setColor(QPalette::Disabled, QPalette::Window, gdi::ToQColor(background));
    }
    // Both setters are skipped when nothing changed, so painting does not reset an equal palette
    // or fill flag on every pass.
    if (widget->autoFillBackground() != hasBackground) widget->setAutoFillBackground(hasBackground);
    if (palette != widget->palette()) widget->setPalette(palette);
}

}  // namespace uiw

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // If this is the main window, the main window is cleared before the object goes away.
    if (g_mainWnd.load() == this) SetMainWnd(nullptr);
    if (widget_) {
        // A still-live window leaves its parent's list here even when it is top-level;
        // DestroyWindowImpl alone would skip that for top-level windows. Deletion is deferred
        // (deleteNow false).
        if (parent_) parent_->RemoveChild(this);
        DestroyWindowImpl(false);
    }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    // Unknown handles, including those erased by DetachWidget, give nullptr.
    auto it = Windows().find(hwnd.value);
    return it == Windows().end() ? nullptr : it->second;
}

void CWnd::AttachWidget(QWidget* widget, QWidget* client, CWnd* parent, int id, bool topLevel) {
    widget_ = widget;
    // Without a separate client widget, the widget is its own client area.
    client_ = client ? client : widget;
    parent_ = parent;
    id_ = id;
    topLevel_ = topLevel;
    // Both widgets get this owner, so events on either one reach this window object.
    if (uiw::HostBase* h = uiw::HostOf(widget_)) h->owner = this;
    if (uiw::HostBase* h = uiw::HostOf(client_)) h->owner = this;
    const HWND hwnd = RegisterWindow(this);
    Windows()[hwnd.value] = this;
    hwnd_.store(hwnd.value);
    // Covers SetMainWnd having been called before this window had a handle.
    if (g_mainWnd.load() == this) SetMainWindowHandle(hwnd);
}

QWidget* CWnd::DetachWidget() {
    // Timers are stopped and freed before the handle is unregistered, so no timeout can send
    // WM_TIMER for a window that is half detached.
    for (auto& [id, timer] : timers_) {
        timer->stop();
        delete timer;
    }
    timers_.clear();
    const HWND hwnd = GetSafeHwnd();
    Windows().erase(hwnd.value);
    hwnd_.store(0);
    UnregisterWindow(hwnd);
    // With the owners cleared, events that still reach the widget (it may live on until
    // deleteLater) fall back to Qt's own handling. The caller receives the widget and must delete
    // it.
    if (uiw::HostBase* h = uiw::HostOf(widget_)) h->owner = nullptr;
    if (uiw::HostBase* h = uiw::HostOf(client_)) h->owner = nullptr;
    QWidget* widget = widget_;
    widget_ = nullptr;
    client_ = nullptr;
    return widget;
}

void CWnd::AddChild(CWnd* child, std::unique_ptr<CWnd> owned) {
    // `owned` may be empty; the list then holds only the pointer.
    children_.push_back(Child{child, std::move(owned)});
}

void CWnd::ReplaceChild(CWnd* from, CWnd* to) {
    // Only the pointer is swapped; an ownership entry stays in place.
    for (auto& c : children_)
        if (c.window == from) c.window = to;
}

void CWnd::RemoveChild(CWnd* child) {
    // Removes the first entry for `child` only.
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->window == child) {
            children_.erase(it);
            return;
        }
    }
}

void CWnd::DestroyChildren() {
    // The list is moved out first, so a child's own destruction finds nothing to remove and cannot
    // disturb this loop. Owned children are deleted when the local vector goes out of scope,
    // whether or not they still had a widget.
    std::vector<Child> children = std::move(children_);
    children_.clear();
    for (auto& c : children) {
        if (c.window->widget_) {
            c.window->parent_ = nullptr;  // already removed from our list
            c.window->DestroyWindow();
        }
    }
}

// Deferred deletion, because a Qt handler of this very widget may be on the call stack.
bool CWnd::DestroyWindow() { return DestroyWindowImpl(false); }

bool CWnd::DestroyWindowImpl(bool deleteNow) {
    // A window already destroyed does nothing and returns false.
    if (!widget_) return false;
    OnDestroy();
    DestroyChildren();
    // Top-level windows stay in their parent's list.
    if (parent_ && !topLevel_) parent_->RemoveChild(this);
    QWidget* widget = DetachWidget();
    if (deleteNow) {
        delete widget;
    } else {
        // Hidden at once, freed by the event loop later.
        widget->hide();
        widget->deleteLater();
    }
    return true;
}

CWnd* CWnd::GetDlgItem(int id) const {
    return OnUi([&]() -> CWnd* {
        // With duplicate ids, the earliest-added live child wins. Children that are destroyed but
        // still listed are skipped.
        for (const auto& c : children_)
            if (c.window->id_ == id && c.window->widget_) return c.window;
        return nullptr;
    });
}

std::vector<CWnd*> CWnd::GetChildren() const {
    std::vector<CWnd*> out;
    // The order is the order in which children were added, which GetWindow uses for next and
    // previous.
    for (const auto& c : children_)
        if (c.window->widget_) out.push_back(c.window);
    return out;
}

CWnd* CWnd::GetWindow(UINT command) const {
    // GW_CHILD gives the first live child. Any other command asks about siblings.
    if (command == GW_CHILD) {
        const auto children = GetChildren();
        return children.empty() ? nullptr : children.front();
    }
    // Top-level windows have no siblings. Commands other than GW_CHILD, GW_HWNDNEXT and
    // GW_HWNDPREV give nullptr.
    if (!parent_ || topLevel_) return nullptr;
    const auto siblings = parent_->GetChildren();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] != this) continue;
        if (command == GW_HWNDNEXT) return i + 1 < siblings.size() ? siblings[i + 1] : nullptr;
        if (command == GW_HWNDPREV) return i > 0 ? siblings[i - 1] : nullptr;
    }
    return nullptr;
}

// --- Text and state ---------------------------------------------------------

void CWnd::SetWindowText(const std::wstring& text) {
    OnUi([&] {
        QWidget* w = widget_;
        if (!w) return;
        const QString q = Q(text);
        // The order matters: StaticWidget and LinkWidget are QLabels, which would otherwise fall
        // through to the window title.
        if (auto* s = dynamic_cast<uiw::StaticWidget*>(w)) {
            s->SetFullText(q);
        } else if (auto* l = dynamic_cast<uiw::LinkWidget*>(w)) {
            l->SetMarkup(q);
        } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            // The edit reports every text set, also an unchanged one.
            if (e->text() == q) NotifyCommand(EN_CHANGE);
            else e->setText(q);
        } else if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
            b->setText(q);
        } else if (auto* g = dynamic_cast<QGroupBox*>(w)) {
            g->setTitle(q);
        } else {
            w->setWindowTitle(q);  // a dialog's caption; other windows keep it as their text
        }
    });
}

std::wstring CWnd::GetWindowText() const {
    return OnUi([&]() -> std::wstring {
        QWidget* w = widget_;
        if (!w) return {};
        // Mirrors SetWindowText's order. A combo box gives its current text.
        if (auto* s = dynamic_cast<uiw::StaticWidget*>(w)) return s->FullText().toStdWString();
        if (auto* l = dynamic_cast<uiw::LinkWidget*>(w)) return l->Markup().toStdWString();
        if (auto* e = dynamic_cast<QLineEdit*>(w)) return e->text().toStdWString();
        if (auto* b = dynamic_cast<QAbstractButton*>(w)) return b->text().toStdWString();
        if (auto* g = dynamic_cast<QGroupBox*>(w)) return g->title().toStdWString();
        if (auto* c = dynamic_cast<QComboBox*>(w)) return c->currentText().toStdWString();
        return w->windowTitle().toStdWString();
    });
}

// Counts std::wstring elements, not user-perceived characters.
int CWnd::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

bool CWnd::ShowWindow(int command) {
    return OnUi([&] {
        if (!widget_) return false;
        // Returns the earlier explicit state. isHidden ignores hidden ancestors, and any command
        // other than SW_HIDE shows the widget.
        const bool was = !widget_->isHidden();
        widget_->setVisible(command != SW_HIDE);
        return was;
    });
}

bool CWnd::IsWindowVisible() const {
    // isVisible is true only when every ancestor is shown as well.
    return OnUi([&] { return widget_ && widget_->isVisible(); });
}

bool CWnd::EnableWindow(bool enable) {
    return OnUi([&] {
        if (!widget_) return false;
        // WA_ForceDisabled is set only by this widget's own setEnabled(false), not by a disabled
        // parent. The result therefore reports this window's own earlier state: true means it was
        // disabled.
        const bool wasDisabled = widget_->testAttribute(Qt::WA_ForceDisabled);
        widget_->setEnabled(enable);
        return wasDisabled;
    });
}

bool CWnd::IsWindowEnabled() const {
    return OnUi([&] { return widget_ && !widget_->testAttribute(Qt::WA_ForceDisabled); });
}

void CWnd::Invalidate(bool) {
    // The erase flag is ignored. Both widgets get an update scheduled, and the client only when it
    // is a separate widget.
    OnUi([&] {
        if (widget_) widget_->update();
        if (client_ && client_ != widget_) client_->update();
    });
}

void CWnd::UpdateWindow() {
    OnUi([&] {
        // Paints synchronously, client first.
        if (client_ && client_ != widget_) client_->repaint();
        if (widget_) widget_->repaint();
    });
}

void CWnd::SetRedraw(bool redraw) {
    OnUi([&] {
        if (widget_) widget_->setUpdatesEnabled(redraw);
    });
}

// --- Items by id --------------------------------------------------------------

void CWnd::SetDlgItemText(int id, const std::wstring& text) {
    OnUi([&] {
        // One hop to the user-interface thread; the nested OnUi calls then run inline.
        if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
    });
}

std::wstring CWnd::GetDlgItemText(int id) const {
    return OnUi([&] {
        CWnd* item = GetDlgItem(id);
        return item ? item->GetWindowText() : std::wstring();
    });
}

void CWnd::CheckDlgButton(int id, UINT check) {
    OnUi([&] {
        // Ids that are not CButton windows, or missing, are ignored.
        if (auto* b = dynamic_cast<CButton*>(GetDlgItem(id))) b->SetCheck(check);
    });
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    return OnUi([&]() -> UINT {
        auto* b = dynamic_cast<CButton*>(GetDlgItem(id));
        // A missing or non-button id reads as unchecked.
        return b ? b->GetCheck() : BST_UNCHECKED;
    });
}

// Checks the one radio button whose id equals `check` and unchecks the others with ids in [first,
// last], bounds included. A `check` outside the range leaves all of them unchecked, and non-radio
// children are untouched.
void CWnd::CheckRadioButton(int first, int last, int check) {
    OnUi([&] {
        for (CWnd* c : GetChildren()) {
            const int id = c->GetDlgCtrlID();
            if (id < first || id > last) continue;
            if (auto* r = dynamic_cast<QRadioButton*>(c->Widget())) r->setChecked(id == check);
        }
    });
}

int CWnd::GetDlgItemInt(int id) const { return _wtoi(GetDlgItemText(id)); }
double CWnd::GetDlgItemFloat(int id) const { return _wtof(GetDlgItemText(id)); }
void CWnd::SetDlgItemInt(int id, int value) { SetDlgItemText(id, FormatW(L"%d", value)); }
void CWnd::SetDlgItemFloat(int id, double value, const wchar_t* format) {
    SetDlgItemText(id, FormatW(format, value));
}

// --- Geometry -------------------------------------------------------------------

void CWnd::GetClientRect(RECT* rect) const {
    *rect = RECT{};
    // The origin is always (0,0); a window without a client gives an empty rectangle.
    if (client_) *rect = RECT{0, 0, client_->width(), client_->height()};
}

// Example: a client of 200x100 at (10,20) inside a 100x50 parent. origin becomes (10,20), and the
// parent's rectangle moved by (-10,-20) cuts the client down to (0,0,90,30).
void CWnd::GetVisibleClientRect(RECT* rect) const {
    *rect = RECT{};
    if (!client_) return;
    // The client area less what lies outside each window around it, up to
    // the top-level window (a scrolled area's page lies in its viewport).
    QRect visible = client_->rect();
    QPoint origin(0, 0);  // the client's corner in the coordinates of inner's parent
    // Stops at the top-level window, so the screen and other windows are never clipped against.
    for (const QWidget* inner = client_; !inner->isWindow() && inner->parentWidget(); inner = inner->parentWidget()) {
        origin += inner->pos();
        visible &= inner->parentWidget()->rect().translated(-origin);
    }
    // Nothing visible leaves the rectangle all zero.
    if (visible.isEmpty()) return;
    *rect = RECT{visible.left(), visible.top(), visible.left() + visible.width(), visible.top() + visible.height()};
}

void CWnd::GetWindowRect(RECT* rect) const {
    *rect = RECT{};
    if (!widget_) return;
    // Top-level windows include the window manager's frame. Child windows give their own global
    // corner and size, with no frame.
    const QRect r = topLevel_ ? widget_->frameGeometry() : QRect(widget_->mapToGlobal(QPoint(0, 0)), widget_->size());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWnd::ScreenToClient(POINT* point) const {
    // Without a client the point is left unchanged.
    if (!client_) return;
    const QPoint p = client_->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
}

void CWnd::ScreenToClient(RECT* rect) const {
    // Each corner is mapped separately; the conversion only moves, never scales.
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(POINT* point) const {
    if (!client_) return;
    const QPoint p = client_->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
}

void CWnd::ClientToScreen(RECT* rect) const {
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

// The repaint flag is ignored. A top-level window is moved and resized in two calls; a child gets
// geometry relative to its parent.
void CWnd::MoveWindow(int x, int y, int width, int height, bool) {
    if (!widget_) return;
    if (topLevel_) {
        widget_->move(x, y);
        widget_->resize(width, height);
    } else {
        widget_->setGeometry(x, y, width, height);
    }
}

void CWnd::MoveWindow(const RECT& r, bool repaint) {
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}

bool CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!widget_) return false;
    if (!(flags & SWP_NOMOVE)) widget_->move(x, y);
    if (!(flags & SWP_NOSIZE)) widget_->resize(cx, cy);
    // Only a null insertAfter raises the widget; any other z-order request is ignored.
    if (!(flags & SWP_NOZORDER) && !insertAfter) widget_->raise();
    // Show runs before hide, so with both flags the window ends up hidden.
    if (flags & SWP_SHOWWINDOW) widget_->show();
    if (flags & SWP_HIDEWINDOW) widget_->hide();
    return true;
}

POINT CWnd::DialogBaseUnits() {
    // Without a graphical application there are no font metrics: the units
    // of a 9-point font of 6 by 12 pixels.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return POINT{6, 12};
    // Cached per font; a change of the application font triggers a new measurement.
    static QFont measured;
    static POINT units{0, 0};
    const QFont font = QApplication::font();
    if (units.x == 0 || !(font == measured)) {
        const QFontMetrics metrics(font);
        // The width of the 52 letters, halved and rounded, per letter.
        const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // Example: if the letters measure 318 px, 318/26 = 12, (12+1)/2 = 6, giving x = 6. The max
        // keeps each unit at least 1.
        units = POINT{std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
        measured = font;
    }
    return units;
}

int CWnd::DluToPixelsX(int dlu) {
    // Rounds halves away from zero. Example: 10 DLU at x = 6 gives 15 px, and 1 DLU gives 1.5,
    // rounded to 2.
    return static_cast<int>(std::lround(static_cast<double>(dlu) * DialogBaseUnits().x / 4.0));
}
int CWnd::DluToPixelsY(int dlu) {
    return static_cast<int>(std::lround(static_cast<double>(dlu) * DialogBaseUnits().y / 8.0));
}

void CWnd::MapDialogRect(RECT* rect) {
    *rect = RECT{DluToPixelsX(rect->left), DluToPixelsY(rect->top), DluToPixelsX(rect->right),
                 DluToPixelsY(rect->bottom)};
}

// --- Focus, fonts, menu ---------------------------------------------------------------

CWnd* CWnd::SetFocus() {
    // The previous focus is taken before it changes. A top-level window is activated first so that
    // the focus can land in it.
    CWnd* previous = GetFocus();
    if (widget_) {
        if (topLevel_) widget_->activateWindow();
        widget_->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

CWnd* CWnd::GetFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        // Falls back to the active window's focus widget. Focus in a widget with no owner, such as
        // a Qt message box, gives nullptr.
        if (QWidget* active = QApplication::activeWindow()) focus = active->focusWidget();
    }
    return focus ? uiw::OwnerOf(focus) : nullptr;
}

std::wstring CWnd::GetClassName() const {
    if (!widget_) return {};
    // Non-hosted widgets have no class name.
    if (uiw::HostBase* h = uiw::HostOf(widget_)) return h->className;
    return {};
}

void CWnd::SetFont(const CFont* font, bool) {
    font_ = font;
    // The pointer is kept even when the font is not created yet, but it is applied only when it
    // is.
    if (widget_ && font && font->IsCreated()) widget_->setFont(font->ToQFont());
}

void CWnd::SetIcon(const QIcon& icon, bool) {
    if (widget_) widget_->window()->setWindowIcon(icon);
}

bool CWnd::SetMenu(CMenu* menu) {
    auto* dialog = dynamic_cast<QDialog*>(widget_);
    // Only a dialog with a layout can carry a menu bar; anything else returns false without
    // storing the menu.
    if (!dialog || !dialog->layout()) return false;
    menu_ = menu;
    QLayout* layout = dialog->layout();
    // Any earlier bar is removed and deleted before a new one is built; a null menu simply ends
    // without a bar.
    if (QWidget* old = layout->menuBar()) {
        layout->setMenuBar(nullptr);
        delete old;
    }
    if (!menu) return true;
    auto* bar = new QMenuBar(dialog);
    // The lambda refers to itself through the std::function captured by reference, which lets it
    // recurse into submenus.
    std::function<void(QWidget*, const std::vector<MenuItemSpec>&)> fill =
        [&](QWidget* into, const std::vector<MenuItemSpec>& items) {
            for (const auto& item : items) {
                if (!item.children.empty()) {
                    // Entries with children become menus, added on the bar at the top level and as
                    // submenus below it.
                    QMenu* sub = into == bar ? bar->addMenu(Q(item.text)) : static_cast<QMenu*>(into)->addMenu(Q(item.text));
                    fill(sub, item.children);
                    continue;
                }
                auto* action = new QAction(Q(item.text), into);
                action->setData(item.id);
                if (const QPixmap* bitmap = menu->Bitmap(item.id)) action->setIcon(QIcon(*bitmap));
                const UINT id = item.id;
                // A chosen item arrives as WM_COMMAND with its id in the low word and code 0. The
                // handle is read when the item is chosen, not when the menu is built.
                QObject::connect(action, &QAction::triggered, action, [this, id] {
                    ::SendMessage(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
                });
                into->addAction(action);
            }
        };
    fill(bar, menu->Items());
    layout->setMenuBar(bar);
    return true;
}

// --- Timers -------------------------------------------------------------------

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
    // Without a widget no timer is made and 0 is returned.
    if (!widget_) return 0;
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        // One QTimer per id, parented to the widget. Because the timer is the connection's
        // context, the connection ends when the timer is deleted.
        auto* timer = new QTimer(widget_);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer,
                         [this, id] { ::SendMessage(GetSafeHwnd(), WM_TIMER, id, 0); });
        it = timers_.emplace(id, timer).first;
    }
    it->second->start(static_cast<int>(elapse));  // restarts a running timer
    return id;
}

bool CWnd::KillTimer(UINT_PTR id) {
    auto it = timers_.find(id);
    // Unknown ids return false.
    if (it == timers_.end()) return false;
    it->second->stop();
    delete it->second;
    timers_.erase(it);
    return true;
}

// --- Messages -------------------------------------------------------------------

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // After destruction, GetSafeHwnd is the zero handle the message is sent to.
    return ::SendMessage(GetSafeHwnd(), message, wParam, lParam);
}

bool CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(GetSafeHwnd(), message, wParam, lParam);
}

int CWnd::MessageBox(const std::wstring& text, const std::wstring& caption, UINT type) {
    return MessageBoxW(text, caption, type);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // An unhandled command falls through to DefWindowProc, which returns 0 here.
            if (OnCommand(wParam, lParam)) return 0;
            break;
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (OnNotify(wParam, lParam, &result)) return result;
            break;
        }
        case WM_TIMER: OnTimer(wParam); return 0;
        case WM_HSCROLL:
            // lParam is the sending control's handle, as RaiseHScroll packs it, turned back into
            // its window object.
            OnHScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(HWND(static_cast<std::uint32_t>(lParam))));
            return 0;
        case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;
        case WM_SETCURSOR:
            // Returns 1 when OnSetCursor set the cursor.
            return OnSetCursor(FromHandle(HWND(static_cast<std::uint32_t>(wParam))), LOWORD(lParam), HIWORD(lParam))
                       ? 1
                       : 0;
        default: break;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

bool CWnd::PreTranslateMessage(MSG*) { return false; }

void CWnd::MapCommand(UINT id, UINT code, std::function<void()> handler) {
    // Mapping the same id and code again replaces the earlier handler.
    commands_[{id, code}] = std::move(handler);
}

void CWnd::MapNotify(UINT id, UINT code, std::function<void(NMHDR*, LRESULT*)> handler) {
    notifies_[{id, code}] = std::move(handler);
}

bool CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the control id, the high word the notification code, as NotifyCommand packs
    // them.
    auto it = commands_.find({LOWORD(wParam), HIWORD(wParam)});
    if (it == commands_.end()) return false;
    const auto handler = it->second;  // the handler may change the map
    handler();
    return true;
}

bool CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // A null header is not handled.
    if (!header) return false;
    auto it = notifies_.find({static_cast<UINT>(header->idFrom), header->code});
    if (it == notifies_.end()) return false;
    const auto handler = it->second;
    handler(header, result);
    return true;
}

void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {}
void CWnd::OnSize(UINT, int, int) {}
bool CWnd::OnSetCursor(CWnd*, UINT, UINT) { return false; }
void CWnd::OnDestroy() {}
void CWnd::OnPaint(CDC&) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return nullptr; }
void CWnd::OnLButtonDown(UINT, POINT) { Default(); }
void CWnd::OnLButtonUp(UINT, POINT) { Default(); }
void CWnd::OnMouseMove(UINT, POINT) { Default(); }
// The base handler reports the wheel as unused, so the Host widget falls back to its own wheel
// handling.
bool CWnd::OnMouseWheel(UINT, short, POINT) {
    Default();
    return false;
}

// --- Notifications and event hooks --------------------------------------------------

void CWnd::NotifyCommand(UINT code) {
    // Top-level or parentless windows send nothing. The id is cut to 16 bits, and the sender's
    // handle goes in lParam.
    if (!parent_ || topLevel_) return;
    ::SendMessage(parent_->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_), static_cast<WORD>(code)),
                  static_cast<LPARAM>(GetSafeHwnd().value));
}

LRESULT CWnd::NotifyParent(NMHDR* header) {
    if (!parent_ || topLevel_) return 0;
    // The header's sender fields are filled in here, overwriting whatever the caller set. The
    // parent's result is returned.
    header->hwndFrom = GetSafeHwnd();
    header->idFrom = static_cast<UINT_PTR>(id_);
    return ::SendMessage(parent_->GetSafeHwnd(), WM_NOTIFY, static_cast<WPARAM>(id_),
                         reinterpret_cast<LPARAM>(header));
}

void CWnd::RaiseHScroll(UINT code) {
    if (!parent_ || topLevel_) return;
    int position = 0;
    // The position is cut to 16 bits; any control other than a slider reports 0.
    if (auto* s = dynamic_cast<QSlider*>(widget_)) position = s->value();
    ::SendMessage(parent_->GetSafeHwnd(), WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)),
                  static_cast<LPARAM>(GetSafeHwnd().value));
}

bool CWnd::HandlePaint(QWidget* device) {
    defaultRequested_ = false;
    {
        // The CDC lives in its own scope, so it is gone before Host::paintEvent may fall back to
        // the widget's own painting.
        CDC dc(device);
        OnPaint(dc);
    }
    return !defaultRequested_;
}

bool CWnd::HandleMouse(UINT message, UINT flags, POINT point) {
    defaultRequested_ = false;
    switch (message) {
        case WM_LBUTTONDOWN: OnLButtonDown(flags, point); break;
        case WM_LBUTTONUP: OnLButtonUp(flags, point); break;
        case WM_MOUSEMOVE: OnMouseMove(flags, point); break;
        // Messages other than the three button messages are never offered to the handlers.
        default: return false;
    }
    return !defaultRequested_;
}

bool CWnd::HandleWheel(UINT flags, short delta, POINT screenPoint) {
    defaultRequested_ = false;
    const bool used = OnMouseWheel(flags, delta, screenPoint);
    // A wheel turn counts as taken only when the handler used it and did not ask for the default.
    return used && !defaultRequested_;
}

void CWnd::HandleResize(int width, int height) {
    // Resizes before AttachWidget has given a handle are dropped. The size always arrives as
    // SIZE_RESTORED, with each side cut to 16 bits.
    if (!GetSafeHwnd()) return;
    ::SendMessage(GetSafeHwnd(), WM_SIZE, SIZE_RESTORED,
                  MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
}

bool CWnd::QueryColors(UINT ctlColor, COLORREF* text, COLORREF* background, bool* hasBackground) {
    // CTLCOLOR_DLG asks this window itself; every other kind asks the parent, and a top-level
    // window gets no control colours.
    CWnd* target = ctlColor == CTLCOLOR_DLG ? this : parent_;
    *hasBackground = false;
    if (!target || (ctlColor != CTLCOLOR_DLG && topLevel_)) return false;
    CDC dc;
    dc.SetTextColor(kUnset);
    const HBRUSH brush = target->OnCtlColor(&dc, this, ctlColor);
    // A hollow brush gives no background.
    if (brush && !brush->IsHollow()) {
        *background = brush->Color();
        *hasBackground = true;
    }
    *text = dc.GetTextColor();
    // True only when the handler set a text colour.
    return *text != kUnset;
}

// --- Application-wide -----------------------------------------------------------------------

void SetMainWnd(CWnd* window) {
    g_mainWnd.store(window);
    // With a null window, a default HWND is published.
    SetMainWindowHandle(window ? window->GetSafeHwnd() : HWND());
}

CWnd* AfxGetMainWnd() { return g_mainWnd.load(); }

HCURSOR LoadCursor(int id) {
    static const QCursor arrow(Qt::ArrowCursor);
    static const QCursor cross(Qt::CrossCursor);
    // IDC_CROSS gives the cross cursor and any other id the arrow. The statics keep the returned
    // pointers valid.
    return id == IDC_CROSS ? &cross : &arrow;
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (!cursor) return nullptr;
    // Sets the cursor on whatever widget lies under the pointer. The previous cursor is never
    // returned, and a null cursor changes nothing.
    if (QWidget* under = QApplication::widgetAt(QCursor::pos())) under->setCursor(*cursor);
    return nullptr;
}
