/*
 * Gives MFC-style control wrappers their behaviour on top of Qt widgets. Each method casts the
 * wrapper's Widget() to the Qt class it needs. When the widget is not of that class, the method
 * does nothing or returns a neutral value: -1, 0, false, null or empty. Changes made from code are
 * kept from reaching the dialog as user actions: combo boxes report only activated, sliders are
 * set inside Programmatic, and tree edits run inside the tree's WithAction. Tree items keep their
 * data and image indices in item data roles, while the list keeps a selection mark of its own on
 * its ListWidget and moves it as items are removed.
 */
#include "platform/ui/Controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

#include "platform/ui/Widgets.h"

namespace {

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

// dynamic_cast yields null both for a null widget and for a widget of another class, and every
// caller below tests that null before touching the widget.
template <class T>
T* As(QWidget* w) {
    return dynamic_cast<T*>(w);
}

}  // namespace

// --- CStatic -----------------------------------------------------------------

void CStatic::SetBitmap(const QPixmap& bitmap) {
    if (auto* label = As<QLabel>(Widget())) label->setPixmap(bitmap);
}

void CStatic::SetIcon(const QIcon& icon, int size) {
    if (auto* label = As<QLabel>(Widget())) label->setPixmap(icon.pixmap(size, size));
}

// Compares the size the label says the text needs with its contents rectangle; a label needing
// 120x16 in a 100x20 box gives false. Without a StaticWidget to measure, the text counts as shown
// whole.
bool CStatic::ShowsWhole(const std::wstring& text) const {
    const auto* label = As<uiw::StaticWidget>(Widget());
    if (!label) return true;
    const QSize need = label->TextNeeds(QString::fromStdWString(text));
    const QRect box = label->contentsRect();
    return need.width() <= box.width() && need.height() <= box.height();
}

// --- CButton -----------------------------------------------------------------

void CButton::SetCheck(UINT check) {
    // Only a checkable button changes. Any value other than BST_CHECKED unchecks it, so an
    // indeterminate state is not kept.
    if (auto* b = As<QAbstractButton>(Widget())) {
        if (b->isCheckable()) b->setChecked(check == BST_CHECKED);
    }
}

// A button that is not checkable always reads as unchecked, even if Qt has it checked.
UINT CButton::GetCheck() const {
    auto* b = As<QAbstractButton>(Widget());
    return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// The icon size is taken from the pixmap, so the bitmap is shown at its own size.
void CButton::SetBitmap(const QPixmap& bitmap) {
    if (auto* b = As<QAbstractButton>(Widget())) {
        b->setIcon(QIcon(bitmap));
        b->setIconSize(bitmap.size());
    }
}

void CButton::SetIcon(const QIcon& icon, int size) {
    if (auto* b = As<QAbstractButton>(Widget())) {
        b->setIcon(icon);
        b->setIconSize(QSize(size, size));
    }
}

// --- CEdit -------------------------------------------------------------------

void CEdit::SetReadOnly(bool readOnly) {
    if (auto* e = As<QLineEdit>(Widget())) e->setReadOnly(readOnly);
}

bool CEdit::IsReadOnly() const {
    auto* e = As<QLineEdit>(Widget());
    return e && e->isReadOnly();
}

void CEdit::LimitText(int characters) {
    // Zero or a negative count means no chosen limit and sets the 32767-character maximum.
    if (auto* e = As<QLineEdit>(Widget())) e->setMaxLength(characters > 0 ? characters : 32767);
}

// A negative start clears the selection. A negative end, or one past the text, is clamped to the
// text length: with "hello", SetSel(1, -1) selects the 4 characters from index 1.
void CEdit::SetSel(int start, int end) {
    auto* e = As<QLineEdit>(Widget());
    if (!e) return;
    if (start < 0) {
        e->deselect();
        return;
    }
    if (end < 0 || end > e->text().size()) end = static_cast<int>(e->text().size());
    e->setSelection(start, end - start);
}

// --- CComboBox ---------------------------------------------------------------
// Changes made from code never send CBN_SELCHANGE: the dialog hears only
// QComboBox::activated, which Qt emits for the user's choices alone.

int CComboBox::AddString(const std::wstring& text) {
    // Returns the new item's index, always the last one. The current index is read before the add
    // so an empty list can be put back to no selection afterwards.
    auto* c = As<QComboBox>(Widget());
    if (!c) return -1;
    const int selected = c->currentIndex();
    c->addItem(Q(text));
    // Adding to an empty list must not select the new item.
    if (selected < 0) c->setCurrentIndex(-1);
    return c->count() - 1;
}

// An index out of range appends. The previous selection is shifted so the same entry stays
// selected: with entry 2 selected, inserting at 1 selects 3, and inserting at 3 keeps 2.
int CComboBox::InsertString(int index, const std::wstring& text) {
    auto* c = As<QComboBox>(Widget());
    if (!c) return -1;
    if (index < 0 || index > c->count()) index = c->count();
    const int selected = c->currentIndex();
    c->insertItem(index, Q(text));
    c->setCurrentIndex(selected < 0 ? -1 : (selected >= index ? selected + 1 : selected));
    return index;
}

// Returns the number of entries left, or -1 for an index out of range. Removing an entry before
// the selected one lets Qt move the selection down with it.
int CComboBox::DeleteString(int index) {
    auto* c = As<QComboBox>(Widget());
    if (!c || index < 0 || index >= c->count()) return -1;
    const int selected = c->currentIndex();
    c->removeItem(index);
    // As with a list, removing the selected entry leaves nothing selected.
    if (selected == index) c->setCurrentIndex(-1);
    return c->count();
}

void CComboBox::ResetContent() {
    if (auto* c = As<QComboBox>(Widget())) c->clear();
}

int CComboBox::GetCount() const {
    auto* c = As<QComboBox>(Widget());
    return c ? c->count() : 0;
}

// An index out of range clears the selection and returns -1, the same value as an empty selection.
int CComboBox::SetCurSel(int index) {
    auto* c = As<QComboBox>(Widget());
    if (!c) return -1;
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return -1;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::GetCurSel() const {
    auto* c = As<QComboBox>(Widget());
    return c ? c->currentIndex() : -1;
}

// The value is stored as a qulonglong item datum; an index out of range returns -1 and stores
// nothing.
int CComboBox::SetItemData(int index, DWORD_PTR data) {
    auto* c = As<QComboBox>(Widget());
    if (!c || index < 0 || index >= c->count()) return -1;
    c->setItemData(index, QVariant::fromValue<qulonglong>(data));
    return 0;
}

// For an index out of range this returns -1 cast to DWORD_PTR, all bits set, which is also a
// storable value.
DWORD_PTR CComboBox::GetItemData(int index) const {
    auto* c = As<QComboBox>(Widget());
    if (!c || index < 0 || index >= c->count()) return static_cast<DWORD_PTR>(-1);
    return static_cast<DWORD_PTR>(c->itemData(index).toULongLong());
}

std::wstring CComboBox::GetLBText(int index) const {
    auto* c = As<QComboBox>(Widget());
    if (!c || index < 0 || index >= c->count()) return {};
    return c->itemText(index).toStdWString();
}

// Searches case-insensitively, starting just after startAfter and wrapping round. With 5 entries
// and startAfter 3, it checks 4, 0, 1, 2, 3; a negative start begins at 0. An empty list skips the
// loop, so the modulo never divides by zero.
int CComboBox::FindStringExact(int startAfter, const std::wstring& text) const {
    auto* c = As<QComboBox>(Widget());
    if (!c) return -1;
    const QString q = Q(text);
    const int n = c->count();
    for (int k = 1; k <= n; ++k) {
        const int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
        if (c->itemText(i).compare(q, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

// --- CSliderCtrl -----------------------------------------------------------------

void CSliderCtrl::SetRange(int minimum, int maximum, bool) {
    // Only a uiw::SliderWidget is changed, inside Programmatic; the getters below accept any
    // QSlider. The third argument is ignored.
    if (auto* s = As<uiw::SliderWidget>(Widget())) s->Programmatic([&] { s->setRange(minimum, maximum); });
}

int CSliderCtrl::GetRangeMin() const {
    auto* s = As<QSlider>(Widget());
    return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
    auto* s = As<QSlider>(Widget());
    return s ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int position) {
    if (auto* s = As<uiw::SliderWidget>(Widget())) s->Programmatic([&] { s->setValue(position); });
}

int CSliderCtrl::GetPos() const {
    auto* s = As<QSlider>(Widget());
    return s ? s->value() : 0;
}

// Setting a frequency also turns tick marks on, drawn below the groove.
void CSliderCtrl::SetTicFreq(int frequency) {
    if (auto* s = As<QSlider>(Widget())) {
        s->setTickInterval(frequency);
        s->setTickPosition(QSlider::TicksBelow);
    }
}

void CSliderCtrl::SetPageSize(int size) {
    if (auto* s = As<QSlider>(Widget())) s->setPageStep(size);
}

void CSliderCtrl::SetLineSize(int size) {
    if (auto* s = As<QSlider>(Widget())) s->setSingleStep(size);
}

// --- CToolTipCtrl, CImageList ----------------------------------------------------------

bool CToolTipCtrl::AddTool(CWnd* control, const std::wstring& text) {
    // Fails only when there is no control or widget. While the tooltip is inactive, the control
    // gets an empty tooltip instead of the text.
    if (!control || !control->Widget()) return false;
    control->Widget()->setToolTip(active_ ? Q(text) : QString());
    return true;
}

// Only the image size is kept; the flags and counts are ignored. Icons from an earlier Create are
// dropped, so indices start again at 0.
bool CImageList::Create(int cx, int cy, UINT, int, int) {
    cx_ = cx;
    cy_ = cy;
    icons_.clear();
    return true;
}

int CImageList::Add(const QIcon& icon) {
    icons_.push_back(icon);
    return static_cast<int>(icons_.size()) - 1;
}

// Returns a pointer into icons_, which a later Add or Create may invalidate; null for an index out
// of range.
const QIcon* CImageList::Icon(int index) const {
    return index >= 0 && index < GetImageCount() ? &icons_[static_cast<std::size_t>(index)] : nullptr;
}

// --- CTreeCtrl -------------------------------------------------------------------

namespace {
// Qt::UserRole holds the item data of SetItemData, and these two roles hold the image indices
// given to InsertItem.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;
}  // namespace

// The tree's icon size is made square from the list's width. The previous list is returned, and a
// null list leaves the icon size as it was.
CImageList* CTreeCtrl::SetImageList(CImageList* list, int) {
    CImageList* old = images_;
    images_ = list;
    if (auto* t = As<QTreeWidget>(Widget()); t && list) t->setIconSize(QSize(list->Width(), list->Width()));
    return old;
}

// The icon is taken from the image list at insertion and is not set without a list; selectedImage
// is only stored, for GetItemImage. An insertAfter item that is not a child of parent makes the
// new item the last child.
HTREEITEM CTreeCtrl::InsertItem(const std::wstring& text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM insertAfter) {
    auto* t = As<uiw::TreeWidget>(Widget());
    if (!t) return nullptr;
    auto* item = new QTreeWidgetItem(QStringList{Q(text)});
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selectedImage);
    if (images_) {
        if (const QIcon* icon = images_->Icon(image)) item->setIcon(0, *icon);
    }
    const bool atRoot = parent == TVI_ROOT || parent == nullptr;
    auto count = [&] { return atRoot ? t->topLevelItemCount() : parent->childCount(); };
    auto insertAt = [&](int index) {
        if (atRoot) t->insertTopLevelItem(index, item);
        else parent->insertChild(index, item);
    };
    // Inserting never changes the selection (and so notifies nothing).
    t->WithAction(TVC_UNKNOWN, true, [&] {
        if (insertAfter == TVI_FIRST) {
            insertAt(0);
        } else if (insertAfter == TVI_LAST || insertAfter == nullptr) {
            insertAt(count());
        } else {
            const int after = atRoot ? t->indexOfTopLevelItem(insertAfter) : parent->indexOfChild(insertAfter);
            insertAt(after < 0 ? count() : after + 1);
        }
    });
    return item;
}

HTREEITEM CTreeCtrl::InsertItem(const std::wstring& text, HTREEITEM parent, HTREEITEM insertAfter) {
    return InsertItem(text, 0, 0, parent, insertAfter);
}

// The tree's Forget is given the item before it is deleted, within the same WithAction.
bool CTreeCtrl::DeleteItem(HTREEITEM item) {
    auto* t = As<uiw::TreeWidget>(Widget());
    if (!t || !item) return false;
    t->WithAction(TVC_UNKNOWN, true, [&] {
        t->Forget(item);
        delete item;
    });
    return true;
}

// Forget is called with null and then with each top-level item before clear deletes every item.
bool CTreeCtrl::DeleteAllItems() {
    auto* t = As<uiw::TreeWidget>(Widget());
    if (!t) return false;
    t->WithAction(TVC_UNKNOWN, true, [&] {
        t->Forget(nullptr);
        for (int i = 0; i < t->topLevelItemCount(); ++i) t->Forget(t->topLevelItem(i));
        t->clear();
    });
    return true;
}

bool CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    if (!item) return false;
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return true;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    return item ? static_cast<DWORD_PTR>(item->data(0, Qt::UserRole).toULongLong()) : 0;
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM item) const {
    return item ? item->text(0).toStdWString() : std::wstring();
}

// Unlike the edits above, this passes false to WithAction. A null item clears the selection;
// otherwise the item becomes current and selected and is scrolled into view.
bool CTreeCtrl::SelectItem(HTREEITEM item) {
    auto* t = As<uiw::TreeWidget>(Widget());
    if (!t) return false;
    t->WithAction(TVC_UNKNOWN, false, [&] {
        if (item) {
            t->setCurrentItem(item);
            item->setSelected(true);
            t->scrollToItem(item);
        } else {
            t->clearSelection();
        }
    });
    return true;
}

// The first of the selected items, or null when none is selected.
HTREEITEM CTreeCtrl::GetSelectedItem() const {
    auto* t = As<QTreeWidget>(Widget());
    if (!t) return nullptr;
    const auto selected = t->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM item) const { return item && item->childCount() > 0; }

// Returns false and changes nothing for any code other than expand, collapse or toggle.
bool CTreeCtrl::Expand(HTREEITEM item, UINT code) {
    if (!item) return false;
    switch (code) {
        case TVE_EXPAND: item->setExpanded(true); break;
        case TVE_COLLAPSE: item->setExpanded(false); break;
        case TVE_TOGGLE: item->setExpanded(!item->isExpanded()); break;
        default: return false;
    }
    return true;
}

bool CTreeCtrl::IsExpanded(HTREEITEM item) const { return item && item->isExpanded(); }

HTREEITEM CTreeCtrl::GetRootItem() const {
    auto* t = As<QTreeWidget>(Widget());
    return t && t->topLevelItemCount() > 0 ? t->topLevelItem(0) : nullptr;
}

// A null item or TVI_ROOT stands for the invisible root, so its first child is the first top-level
// item.
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    if (item == nullptr || item == TVI_ROOT) return GetRootItem();
    return item->childCount() > 0 ? item->child(0) : nullptr;
}

// A top-level item is located through the tree. An item that is not in this tree gives index -1
// and so no sibling.
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    auto* t = As<QTreeWidget>(Widget());
    if (!t || !item) return nullptr;
    if (QTreeWidgetItem* parent = item->parent()) {
        const int i = parent->indexOfChild(item);
        return i + 1 < parent->childCount() ? parent->child(i + 1) : nullptr;
    }
    const int i = t->indexOfTopLevelItem(item);
    return i >= 0 && i + 1 < t->topLevelItemCount() ? t->topLevelItem(i + 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
    auto* t = As<QTreeWidget>(Widget());
    if (!t || !item) return nullptr;
    if (QTreeWidgetItem* parent = item->parent()) {
        const int i = parent->indexOfChild(item);
        return i > 0 ? parent->child(i - 1) : nullptr;
    }
    const int i = t->indexOfTopLevelItem(item);
    return i > 0 ? t->topLevelItem(i - 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item ? item->parent() : nullptr; }

// Counts every item at every depth, collapsed or not, walking depth-first.
UINT CTreeCtrl::GetCount() const {
    auto* t = As<QTreeWidget>(Widget());
    if (!t) return 0;
    UINT n = 0;
    std::function<void(QTreeWidgetItem*)> count = [&](QTreeWidgetItem* item) {
        ++n;
        for (int i = 0; i < item->childCount(); ++i) count(item->child(i));
    };
    for (int i = 0; i < t->topLevelItemCount(); ++i) count(t->topLevelItem(i));
    return n;
}

// Each ancestor is expanded first, because scrolling cannot show an item hidden inside a collapsed
// parent.
bool CTreeCtrl::EnsureVisible(HTREEITEM item) {
    auto* t = As<QTreeWidget>(Widget());
    if (!t || !item) return false;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    t->scrollToItem(item);
    return true;
}

// Returns the selected image index while the item is selected, and the plain one otherwise.
int CTreeCtrl::GetItemImage(HTREEITEM item) const {
    if (!item) return -1;
    const bool selected = item->isSelected();
    return item->data(0, selected ? kSelectedImageRole : kImageRole).toInt();
}

// --- CListCtrl -------------------------------------------------------------------

int CListCtrl::InsertItem(int index, const std::wstring& text) {
    // An index out of range appends; the index the item actually got is returned.
    auto* l = As<uiw::ListWidget>(Widget());
    if (!l) return -1;
    if (index < 0 || index > l->count()) index = l->count();
    l->insertItem(index, Q(text));
    return index;
}

// Keeps the selection mark on the same item: with the mark at 4, deleting item 2 moves it to 3,
// and deleting item 4 clears it to -1.
bool CListCtrl::DeleteItem(int index) {
    auto* l = As<uiw::ListWidget>(Widget());
    if (!l || index < 0 || index >= l->count()) return false;
    delete l->takeItem(index);
    if (l->selectionMark == index) l->selectionMark = -1;
    else if (l->selectionMark > index) --l->selectionMark;
    return true;
}

bool CListCtrl::DeleteAllItems() {
    auto* l = As<uiw::ListWidget>(Widget());
    if (!l) return false;
    l->clear();
    l->selectionMark = -1;
    return true;
}

int CListCtrl::GetItemCount() const {
    auto* l = As<QListWidget>(Widget());
    return l ? l->count() : 0;
}

// The column argument is ignored; each item holds a single text.
std::wstring CListCtrl::GetItemText(int index, int) const {
    auto* l = As<QListWidget>(Widget());
    if (!l || index < 0 || index >= l->count()) return {};
    return l->item(index)->text().toStdWString();
}

bool CListCtrl::SetItemText(int index, int, const std::wstring& text) {
    auto* l = As<QListWidget>(Widget());
    if (!l || index < 0 || index >= l->count()) return false;
    l->item(index)->setText(Q(text));
    return true;
}

int CListCtrl::GetSelectionMark() const {
    auto* l = As<uiw::ListWidget>(Widget());
    return l ? l->selectionMark : -1;
}

// Returns the previous mark and stores the new one with no range check.
int CListCtrl::SetSelectionMark(int index) {
    auto* l = As<uiw::ListWidget>(Widget());
    if (!l) return -1;
    return std::exchange(l->selectionMark, index);
}

// CLR_DEFAULT removes the foreground role so the item uses the widget's own colour, which
// GetItemTextColor then reports as CLR_DEFAULT.
void CListCtrl::SetItemTextColor(int index, COLORREF color) {
    auto* l = As<QListWidget>(Widget());
    if (!l || index < 0 || index >= l->count()) return;
    if (color == CLR_DEFAULT) l->item(index)->setData(Qt::ForegroundRole, QVariant());
    else l->item(index)->setForeground(gdi::ToQColor(color));
}

COLORREF CListCtrl::GetItemTextColor(int index) const {
    auto* l = As<QListWidget>(Widget());
    if (!l || index < 0 || index >= l->count()) return CLR_DEFAULT;
    const QVariant v = l->item(index)->data(Qt::ForegroundRole);
    return v.isValid() ? gdi::FromQColor(v.value<QBrush>().color()) : CLR_DEFAULT;
}

// The second argument is ignored; the item is scrolled into view whether or not it is partly
// visible already.
bool CListCtrl::EnsureVisible(int index, bool) {
    auto* l = As<QListWidget>(Widget());
    if (!l || index < 0 || index >= l->count()) return false;
    l->scrollToItem(l->item(index));
    return true;
}
