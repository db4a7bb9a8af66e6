/*
 * Lets the user add, edit and delete named connection profiles in a working copy held by the
 * editor dialog. Texts are stored with CR LF and shown with LF, and are converted on the way into
 * and out of the edit. m_shown names the profile whose text the edit holds, and that text is
 * written back before another profile is shown and before OK is checked. OK goes through only when
 * each profile passes CheckProfileText; nothing is written to disk here.
 */
#include "vordane/profile_dialogs.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/res_string.h"
#include "vordane/prog_mon_program.h"

namespace {

// These are keys into the resource string table and must agree with the entries there.
enum : uint32_t {
    kStrHelp = 262,
    kStrCue = 263,
    kStrEmptyName = 264,
    kStrReminder = 265,
    kStrBadProfileLine = 62600,
    kStrNoDefaultLine = 62602,
};

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// A text of the dialog's template; `fallback` when the table has none.
QString DialogText(uint32_t dialog, uint32_t control, const char* fallback) {
    const std::string text = LoadResDialogText(dialog, control);
    return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

// The profile texts are kept with CR LF line ends, as the router ini and the
// stored profiles have them; the edit shows plain lines.
QString ShownText(const std::string& stored) {
    return QString::fromStdString(stored).replace("\r\n", "\n");
}

// CR LF is reduced to LF first so that an existing pair isn't doubled: "a\r\nb" becomes "a\nb" and
// then "a\r\nb" again, where the second step alone would give "a\r\r\nb". The copy is needed
// because replace() changes the string in place.
std::string StoredText(const QString& shown) {
    return QString(shown).replace("\r\n", "\n").replace("\n", "\r\n").toStdString();
}

// accept() is virtual, so the OK button reaches the checks in the overrides of both dialogs below.
// The box is a child of `d`, which deletes it.
QDialogButtonBox* OkCancel(QDialog* d, uint32_t dialog) {
    auto* box = new QDialogButtonBox(d);
    box->addButton(DialogText(dialog, 1, "OK"), QDialogButtonBox::AcceptRole);
    box->addButton(DialogText(dialog, 2, "Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

}  // namespace

void LauncherTellBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vordane"), text, QMessageBox::Ok, parent);
    // Messages can contain profile names and lines typed by the user; as plain text, markup in
    // them shows literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

CAddProfileDlg::CAddProfileDlg(QWidget* parent)
    : QDialog(parent),
      m_nameEdit(new QLineEdit(this)),
      m_help(new QPlainTextEdit(this)),
      m_paramsEdit(new QPlainTextEdit(this)) {
    setWindowTitle(DialogText(kIDD, 0, "Добавление профиля"));
    m_nameEdit->setMaxLength(kMaxName);
    // A QLineEdit keeps its placeholder while it has the focus and is empty.
    m_nameEdit->setPlaceholderText(Res(kStrCue));
    m_help->setReadOnly(true);
    m_help->setPlainText(Res(kStrHelp).replace("\r\n", "\n"));
    // Tab moves on to the next control instead of being typed into the text, so the buttons stay
    // within reach of the keyboard.
    m_paramsEdit->setTabChangesFocus(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_nameEdit);
    layout->addWidget(m_help, 2);
    layout->addWidget(m_paramsEdit, 1);
    layout->addWidget(OkCancel(this, kIDD));
    resize(420, 380);
    m_nameEdit->setFocus();
}

// The name is trimmed before the test, so a name of blanks alone counts as empty. In that case
// QDialog::accept isn't called and the dialog stays open. m_name and m_params are filled before
// the test, so they are valid results only after an accepted run.
void CAddProfileDlg::accept() {
    m_name = m_nameEdit->text().left(kMaxName).trimmed();
    m_params = m_paramsEdit->toPlainText();
    if (m_name.isEmpty()) {
        m_tell(this, Res(kStrEmptyName));
        return;
    }
    QDialog::accept();
}

CProfileEditor::CProfileEditor(LauncherProfiles profiles, QWidget* parent)
    : QDialog(parent),
      m_profiles(std::move(profiles)),
      m_list(new QListWidget(this)),
      m_reminder(new QPlainTextEdit(this)),
      m_paramsEdit(new QPlainTextEdit(this)),
      m_add(new QPushButton(DialogText(kIDD, 1031, "Добавить"), this)),
      m_delete(new QPushButton(DialogText(kIDD, 1032, "Удалить"), this)) {
    setWindowTitle(DialogText(kIDD, 0, "Управление профилями"));
    m_reminder->setReadOnly(true);
    m_reminder->setPlainText(Res(kStrReminder).replace("\r\n", "\n"));
    m_reminder->setMaximumHeight(72);
    m_paramsEdit->setTabChangesFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Пользовательские профили:"), this), 0, 0);
    grid->addWidget(m_list, 1, 0, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Параметры подключения"), this), 0, 1);
    grid->addWidget(m_reminder, 1, 1);
    grid->addWidget(m_paramsEdit, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(OkCancel(this, kIDD));
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(1, 2);
    resize(560, 360);
    FillList();
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CProfileEditor::OnSelChange);
    connect(m_add, &QPushButton::clicked, this, &CProfileEditor::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CProfileEditor::OnDelete);
    // By default the add dialog runs modally; a replaced runner must likewise return true only for
    // an accepted dialog.
    m_runAdd = [](CAddProfileDlg& d) { return d.exec() == QDialog::Accepted; };
}

void CProfileEditor::FillList() {
    // Rebuilding the list must not run OnSelChange: m_shown and the text in the edit have to
    // survive until OnAdd stores them.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const auto& [name, text] : m_profiles) m_list->addItem(QString::fromStdString(name));
}

// An empty m_shown means that the edit belongs to no profile. The lookup uses find, not
// operator[], so a name that is no longer in the map isn't created again.
void CProfileEditor::StoreShown() {
    if (m_shown.isEmpty()) return;
    const auto it = m_profiles.find(m_shown.toStdString());
    if (it != m_profiles.end()) it->second = StoredText(m_paramsEdit->toPlainText());
}

// The order matters. Going from A to B, the edit still holds A's text and m_shown is still A, so
// the text is stored under A before B's is loaded; m_shown changes last. With nothing selected,
// m_shown becomes empty and later edits are stored nowhere.
void CProfileEditor::OnSelChange() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    const QString name = selected.isEmpty() ? QString() : selected.front()->text();
    StoreShown();
    if (!name.isEmpty()) {
        const auto it = m_profiles.find(name.toStdString());
        m_paramsEdit->setPlainText(it != m_profiles.end() ? ShownText(it->second) : QString());
    }
    m_shown = name;
}

void CProfileEditor::OnAdd() {
    CAddProfileDlg dlg(this);
    dlg.SetTell(m_tell);
    // A cancelled dialog leaves the map and the list as they were.
    if (!m_runAdd(dlg)) return;
    m_profiles[dlg.m_name.toStdString()] = StoredText(dlg.m_params);
    FillList();
    const QList<QListWidgetItem*> found = m_list->findItems(dlg.m_name, Qt::MatchExactly);
    if (!found.isEmpty()) {
        // Selecting the item would run OnSelChange by signal; it is blocked so that the explicit
        // call below is the one run.
        const QSignalBlocker block(m_list);
        m_list->setCurrentItem(found.front());
    }
    // The profile shown so far keeps its text first, then the new one shows.
    OnSelChange();
}

void CProfileEditor::OnDelete() {
    QListWidgetItem* item = m_list->currentItem();
    // A list can have a current item that isn't selected, for instance after clearSelection();
    // nothing is deleted then.
    if (item == nullptr || !item->isSelected()) return;
    // The name is read from the item, so this has to come before the item is deleted.
    m_profiles.erase(item->text().toStdString());
    {
        // Removing a row can move the current item to a neighbour. The block keeps OnSelChange
        // out, and clearing the selection leaves no profile chosen.
        const QSignalBlocker block(m_list);
        delete m_list->takeItem(m_list->row(item));
        m_list->clearSelection();
    }
    m_shown.clear();
    m_paramsEdit->clear();
}

void CProfileEditor::accept() {
    // The visible text may not be in the map yet; storing it first lets the check below cover it.
    StoreShown();
    // A profile the router would refuse never reaches it.
    for (const auto& [name, text] : m_profiles) {
        std::string badLine, why;
        if (CheckProfileText(text, badLine, why)) continue;
        // CheckProfileText leaves badLine empty when there is no single line to name, and the
        // message about the missing default line is used. The first refused profile ends the check
        // and the dialog stays open.
        QString message = Res(badLine.empty() ? kStrNoDefaultLine : kStrBadProfileLine);
        message.replace("%1", QString::fromStdString(name));
        message.replace("%2", QString::fromStdString(badLine));
        m_tell(this, message);
        return;
    }
    QDialog::accept();
}
