/*
 * Edits the default client codes and comments that are remembered for each firm. The constructor
 * builds the controls, fills the comments, applies the font and then selects the stored codes;
 * accept writes the values back. Dialog and static readers share the helpers Stored and Store, so
 * other code can use the defaults without opening the dialog. The firm code is read at each
 * access: if the firm changes while the dialog is open, OK stores under the new firm.
 */
#include "investor_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "gui/ansi_text.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"

namespace {

// The dialog's text of a control, or the built-in one when the resource
// module has none.
QString DialogText(uint32_t control, const char* builtin) {
    const std::string text = LoadResDialogText(CInvestorDlg::IDD, control);
    return QString::fromStdString(text.empty() ? std::string(builtin) : text);
}

// A value is addressed by its key together with the firm code of this moment. Without application
// choices the answer is an empty text, the same as for a value that was stored empty.
std::string Stored(const char* key) {
    CAppSelections* app = CAppSelections::Current();
    return app ? app->selections.GetSelection(key, g_szFirmCode.Get()) : std::string();
}

// Without application choices the text is dropped and the caller is not told.
void Store(const char* key, const std::string& text) {
    if (CAppSelections* app = CAppSelections::Current())
        app->selections.SetSelection(key, g_szFirmCode.Get(), text);
}

}  // namespace

std::string CInvestorDlg::GetDefaultInvestorCode() {
    return Stored(DefaultInvestorCodeKey());
}

std::string CInvestorDlg::GetDefaultComment() {
    return Stored(DefaultCommentKey());
}

std::string CInvestorDlg::GetDefaultVqnStandardInvestorCode() {
    return Stored(DefaultVqnStandardInvestorCodeKey());
}

std::string CInvestorDlg::GetDefaultVqnStandardComment() {
    return Stored(DefaultVqnStandardCommentKey());
}

// The two comments stay as they are. An empty argument is stored too and so replaces the code
// remembered before.
void CInvestorDlg::SetDefaults(const std::string& code, const std::string& vqn_code) {
    Store(DefaultInvestorCodeKey(), code);
    Store(DefaultVqnStandardInvestorCodeKey(), vqn_code);
}

CInvestorDlg::CInvestorDlg(QWidget* parent, bool spot_pair, uint32_t status_text)
    : QDialog(parent), m_spot_pair(spot_pair) {
    setObjectName(QStringLiteral("CInvestorDlg"));
    // Control 0 asks for the dialog's caption; the buttons below use 1 and 2.
    setWindowTitle(DialogText(0, "Значения по умолчанию для окна ввода заявки"));
    CAppSelections* app = CAppSelections::Current();
    const auto make_combo = [&](int id) {
        auto* combo = new QorControls::CQorComboBoxDataBind(this);
        combo->setObjectName(QString::number(id));
        // The combo is given a pointer to the application's own list of codes; without application
        // choices it has no source.
        combo->SetSource(app ? &app->own_codes : nullptr);
        // Needed for eventFilter to see Enter before the combo and the dialog do.
        combo->installEventFilter(this);
        combo->setMinimumWidth(220);
        return combo;
    };
    const auto make_edit = [&](int id, const std::string& text) {
        auto* edit = new QorControls::CQorEdit(this);
        edit->setObjectName(QString::number(id));
        edit->setMaxLength(kMaxComment);
        edit->setText(FromAnsi(text));
        return edit;
    };
    const auto label = [&](uint32_t id, const char* builtin) {
        auto* l = new QorControls::CQorStatic(DialogText(id, builtin), this);
        l->setObjectName(QString::number(id));
        return l;
    };
    m_code = make_combo(kCodeCombo);
    m_comment = make_edit(kCommentEdit, GetDefaultComment());
    // In the form with one pair the two spot controls are never made and their pointers stay null,
    // so later code tests m_spot_pair or the pointer before using them.
    if (m_spot_pair) {
        m_vqn_code = make_combo(kVqnCodeCombo);
        m_vqn_comment = make_edit(kVqnCommentEdit, GetDefaultVqnStandardComment());
    }

    auto* grid = new QGridLayout;
    // Rows 0 to 2 hold the ordinary pair and rows 3 to 5 the spot pair; each heading spans both
    // columns.
    grid->addWidget(label(6000, "Инструменты, кроме спот:"), 0, 0, 1, 2);
    grid->addWidget(label(6001, "Код клиента"), 1, 0);
    grid->addWidget(m_code, 1, 1);
    grid->addWidget(label(6002, "Комментарий"), 2, 0);
    grid->addWidget(m_comment, 2, 1);
    if (m_spot_pair) {
        grid->addWidget(label(6003, "Инструменты спот:"), 3, 0, 1, 2);
        grid->addWidget(label(6004, "Код клиента"), 4, 0);
        grid->addWidget(m_vqn_code, 4, 1);
        grid->addWidget(label(6005, "Комментарий"), 5, 0);
        grid->addWidget(m_vqn_comment, 5, 1);
    }
    auto* ok = new QPushButton(DialogText(1, "OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    // A default button is pressed by Enter from other controls of the dialog, which is why the
    // combos' Enter is caught in eventFilter.
    ok->setDefault(true);
    auto* exit = new QPushButton(DialogText(2, "В&ыход"), this);
    exit->setObjectName(QStringLiteral("2"));
    connect(ok, &QPushButton::clicked, this, &CInvestorDlg::accept);
    connect(exit, &QPushButton::clicked, this, &CInvestorDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // These calls come last because they work on controls that must already exist, and the
    // selection needs the combos' source as well.
    GetAdditionalProperties();
    SelectDefaultInvestorCode();
    if (m_spot_pair) SelectDefaultVqnStandardInvestorCode();
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(status_text));
}

void CInvestorDlg::GetAdditionalProperties() {
    // A failure to set the font is reported and goes no further; out of the constructor it would
    // keep the dialog from opening at all.
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CInvestorDlg::GetAdditionalProperties(). Exception");
    }
}

void CInvestorDlg::Select(QorControls::CQorComboBoxDataBind* combo, const std::string& text) {
    int index = combo->FindExact(-1, text.c_str());
    // A remembered code that has left the source is shown as item 0. If the user then presses OK,
    // accept stores the text of item 0 in place of the old code.
    if (index < 0) index = 0;
    combo->SelectSourceItem(index);
}

void CInvestorDlg::SelectDefaultInvestorCode() {
    Select(m_code, GetDefaultInvestorCode());
}

void CInvestorDlg::SelectDefaultVqnStandardInvestorCode() {
    // The combo is missing in the form with one pair, so a call from outside does nothing there.
    if (m_vqn_code) Select(m_vqn_code, GetDefaultVqnStandardInvestorCode());
}

bool CInvestorDlg::eventFilter(QObject* watched, QEvent* e) {
    // With one pair m_vqn_code is null and matches no watched object. The match also justifies the
    // cast below, as both members are combos of that class.
    if (e->type() == QEvent::KeyPress && (watched == m_code || watched == m_vqn_code)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            auto* combo = static_cast<QorControls::CQorComboBoxDataBind*>(watched);
            QorControls::CQorComboDropList* list = combo->DropList();
            // A list that does not exist yet counts as closed, so Enter opens it.
            if (list && list->isVisible())
                combo->hidePopup();
            else
                combo->showPopup();
            // The key is consumed here; passed on, it could reach the default button and close the
            // dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CInvestorDlg::accept() {
    // Without a selected source item the stored code becomes empty, whatever text the combo may
    // show.
    const auto selected = [](QorControls::CQorComboBoxDataBind* combo) {
        return combo->GetCurSourceIndex() >= 0 ? combo->GetSelectedText() : std::string();
    };
    Store(DefaultInvestorCodeKey(), selected(m_code));
    // The comment is cut to kMaxComment characters before the conversion, so the limit counts
    // characters of the edit and not converted bytes.
    Store(DefaultCommentKey(), ToAnsi(m_comment->text().left(kMaxComment)));
    // The form with one pair leaves the spot values stored earlier untouched.
    if (m_spot_pair) {
        Store(DefaultVqnStandardInvestorCodeKey(), selected(m_vqn_code));
        Store(DefaultVqnStandardCommentKey(), ToAnsi(m_vqn_comment->text().left(kMaxComment)));
    }
    // The values are stored before the dialog closes, so code that reacts to its acceptance
    // already reads the new defaults.
    QDialog::accept();
    DropKeysAfterDialog();
}

// Both the exit button and Escape end here; the edits are discarded, but the closing key still has
// to be dropped.
void CInvestorDlg::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
}
