/*
 * Carries out the IUserDialogs calls with Qt widgets: message boxes, a folder picker, file
 * pickers, a colour picker and handing a file or address to the desktop. Each public call runs its
 * dialog inside InvokeOnUiThread and copies the answer out through a local captured by reference,
 * so the caller gets either the user's choice or that local's starting value if the lambda did not
 * run. Every dialog opens over the window DialogParent picks. File dialogs pass through
 * PrepareFileDialog, which forces Qt's own dialog and installs a proxy model that rewrites the
 * size and date columns. QtFileFilter turns the bar-separated filter text into the Qt name filters
 * that GetFileName installs.
 */
#include "platform/ui/QtUserDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTreeView>
#include <QUrl>

#include "platform/ui/Wnd.h"

namespace {

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

// The window a dialog opens over: the modal one in front, else the main one.
QWidget* DialogParent() {
    // A box opened while another modal dialog runs goes over that dialog rather than over the main
    // window behind it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // window() climbs to the top-level widget; with no main window, or one without a widget, the
    // dialog opens with no parent.
    if (CWnd* main = AfxGetMainWnd(); main && main->Widget()) return main->Widget()->window();
    return nullptr;
}

// The file dialogs' list in the program's language: Qt's file model writes
// sizes and dates in the system's locale (English where the system has none
// of its own); these columns are written again in the program's locale, the
// size in units of 1024 bytes as the Chinese desktop shows them.
class FileListInProgramLocale final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only DisplayRole text of column 1 (size) and column 3 (date modified) of a QFileSystemModel
    // source is rewritten; other roles and columns, invalid indexes, or any other source model
    // pass through unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
        // The file model's size, isDir and lastModified queries take source indexes, not this
        // proxy's.
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case 1:
                if (files->isDir(source)) return QString();
                // Traditional format divides by 1024 at each step, so a 1536-byte file shows as
                // one and a half KB, in the current default locale.
                return QLocale().formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
            case 3: {
                const QDateTime modified = files->lastModified(source);
                // A file without a valid time gets an empty cell instead of the locale's text for
                // an invalid date.
                return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
            }
            default: return QIdentityProxyModel::data(index, role);
        }
    }
};

// A Qt file dialog as the program shows them: Qt's own (never the desktop's,
// so every nested loop keeps handling messages), its list in the program's
// locale.
void PrepareFileDialog(QFileDialog& dialog) {
    // The proxy model is used only by Qt's widget-based dialog, so the native one must be ruled
    // out before it is installed. The dialog becomes the proxy's parent, which frees it with the
    // dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new FileListInProgramLocale(&dialog));
    // The detail list's date column as wide as a date with its time.
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // A sample with two-digit day, month, hour and minute yields the widest text the short
        // format gives for an ordinary date. Four average characters are added as margin. If the
        // detail view is not found by that object name, the column keeps Qt's width.
        const QString longest =
            QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
        const int width = list->fontMetrics().horizontalAdvance(longest) + 4 * list->fontMetrics().averageCharWidth();
        // The column is only ever widened, never narrowed.
        if (list->header()->sectionSize(3) < width) list->header()->resizeSection(3, width);
    }
}

// Maps the icon and button bits of a Windows-style type onto a QMessageBox and returns the Windows
// ID of the button pressed. For example, MB_YESNOCANCEL answered with the second button returns
// IDNO.
int ShowBox(const std::wstring& text, const std::wstring& caption, UINT type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Icon values other than these four give a box without an icon.
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        default: break;
    }
    // NoButton keeps Qt from adding its own OK, so only the buttons listed below appear.
    QMessageBox box(icon, Q(caption), Q(text), QMessageBox::NoButton, DialogParent());
    struct Choice {
        QMessageBox::StandardButton button;
        const char16_t* label;
        int result;
    };
    std::vector<Choice> choices;
    // Any button set other than these three, MB_OK included, shows OK alone.
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            choices = {{QMessageBox::Ok, u"确定", IDOK}, {QMessageBox::Cancel, u"取消", IDCANCEL}};
            break;
        case MB_YESNO: choices = {{QMessageBox::Yes, u"是(&Y)", IDYES}, {QMessageBox::No, u"否(&N)", IDNO}}; break;
        case MB_YESNOCANCEL:
            choices = {{QMessageBox::Yes, u"是(&Y)", IDYES},
                       {QMessageBox::No, u"否(&N)", IDNO},
                       {QMessageBox::Cancel, u"取消", IDCANCEL}};
            break;
        default: choices = {{QMessageBox::Ok, u"确定", IDOK}}; break;
    }
    // The standard buttons keep their roles for Enter and Esc, while their labels are replaced
    // with the program's own texts; the yes and no labels carry Y and N mnemonics.
    for (const auto& c : choices) box.addButton(c.button)->setText(QString::fromUtf16(c.label));
    // Esc answers Cancel where there is one, OK on a box with OK alone.
    if ((type & MB_TYPEMASK) == MB_OK) box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // clickedButton is null when the box closed without a button, for example when it was closed
    // from outside.
    auto* clicked = box.clickedButton();
    for (const auto& c : choices)
        if (clicked && clicked == box.button(c.button)) return c.result;
    // With no matched button, an OK-only box answers IDOK and every other set IDCANCEL, even
    // yes/no, which has no Cancel button.
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

class QtDialogs final : public IUserDialogs {
public:
    int Show(const std::wstring& text, const std::wstring& caption, UINT type) override {
        // -1 is never a dialog answer, so it marks a box that was never shown.
        int result = -1;
        InvokeOnUiThread([&] { result = ShowBox(text, caption, type); });
        if (result < 0) {
            // The user interface went away while the box waited to be shown.
            const UINT buttons = type & MB_TYPEMASK;
            result = buttons == MB_OK ? IDOK : (buttons == MB_YESNO ? IDNO : IDCANCEL);
        }
        return result;
    }

    // `folder` is both the starting directory and the result. It is left unchanged when the user
    // cancels or the dialog returns no selection.
    bool BrowseForFolder(const std::wstring& title, std::wstring& folder) override {
        QString chosen;
        InvokeOnUiThread([&] {
            QFileDialog dialog(DialogParent(), Q(title), Q(folder));
            PrepareFileDialog(dialog);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                chosen = dialog.selectedFiles().front();
        });
        // An empty selection counts as cancelling.
        if (chosen.isEmpty()) return false;
        folder = chosen.toStdWString();
        return true;
    }

    // `path` receives the first selected file, and is written only when one was chosen.
    bool GetFileName(const FileDialogRequest& request, std::wstring& path) override {
        QString chosen;
        InvokeOnUiThread([&] {
            QFileDialog dialog(DialogParent());
            PrepareFileDialog(dialog);
            dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
            dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
            // Qt asks before overwriting by default, so the question is turned off for a save that
            // does not request OFN_OVERWRITEPROMPT; open dialogs never ask.
            if (!request.open && !(request.flags & OFN_OVERWRITEPROMPT))
                dialog.setOption(QFileDialog::DontConfirmOverwrite);
            const QString filters = QtFileFilter(request.filter);
            // QtFileFilter joins the filters with ";;", so splitting on that gives back one entry
            // per filter.
            if (!filters.isEmpty()) dialog.setNameFilters(filters.split(QStringLiteral(";;")));
            // The list of kinds shows each filter's own text, as the program
            // wrote it, without the patterns Qt would add to it again.
            dialog.setOption(QFileDialog::HideNameFilterDetails);
            if (!request.defaultExt.empty()) dialog.setDefaultSuffix(Q(request.defaultExt));
            const QString initial = Q(request.fileName);
            // Only '/' separates folders here. "/home/u/a.txt" opens in "/home/u" with "a.txt"
            // selected, "/a.txt" keeps "/" as the folder through left(1), and a bare name is
            // selected in the dialog's default folder.
            const qsizetype slash = initial.lastIndexOf(QLatin1Char('/'));
            if (slash >= 0) {
                dialog.setDirectory(initial.left(slash > 0 ? slash : 1));
                dialog.selectFile(initial.mid(slash + 1));
            } else if (!initial.isEmpty()) {
                dialog.selectFile(initial);
            }
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                chosen = dialog.selectedFiles().front();
        });
        if (chosen.isEmpty()) return false;
        path = chosen.toStdWString();
        return true;
    }

    // getColor returns an invalid colour on cancel, which leaves `chosen` untouched and returns
    // false.
    bool ChooseColor(COLORREF initial, COLORREF& chosen) override {
        QColor color;
        InvokeOnUiThread([&] {
            color = QColorDialog::getColor(gdi::ToQColor(initial), DialogParent(), QString(),
                                           QColorDialog::DontUseNativeDialog);
        });
        if (!color.isValid()) return false;
        chosen = gdi::FromQColor(color);
        return true;
    }

    // The target "explorer" (in any case) opens `parameters` as a local path. Text with a scheme
    // separator or a mailto: prefix opens as a URL, and anything else opens as a local file. The
    // result is what the desktop's openUrl reports.
    bool ShellExecute(const std::wstring& operation, const std::wstring& file,
                      const std::wstring& parameters) override {
        QUrl url;
        const QString target = Q(file);
        if (target.compare(QLatin1String("explorer"), Qt::CaseInsensitive) == 0) {
            url = QUrl::fromLocalFile(Q(parameters));
        } else if (target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:"))) {
            url = QUrl(target);
        } else {
            url = QUrl::fromLocalFile(target);
        }
        (void)operation;  // "open" and the default action are the same here
        bool started = false;
        InvokeOnUiThread([&] { started = QDesktopServices::openUrl(url); });
        return started;
    }
};

}  // namespace

IUserDialogs& QtUserDialogs() {
    // One instance is built on the first call and shared by every caller.
    static QtDialogs dialogs;
    return dialogs;
}

// Reads text/pattern pairs. "Text|*.txt;*.log|All|*.*||" splits into Text, *.txt;*.log, All, *.*,
// then two empties, giving "Text (*.txt *.log);;All (*.*)". A pair of two empty parts ends the
// list, and a final part without a partner is dropped by the i + 1 bound.
QString QtFileFilter(const std::wstring& filter) {
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}
