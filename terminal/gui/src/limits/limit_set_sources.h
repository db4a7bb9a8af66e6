// What the three limit-setting dialogs (brokerage firm's limit, transfer
// between brokerage firms, client's limits) read and send through: the
// money document, the futures reference data (the firms and clients), the
// sender of their transactions and the application's settings (the
// check-free-money flag kept for the run). The application sets them once
// its connections and stores exist and clears them before they go; a
// dialog copies them when it is made. GUI thread only.
//
// Also what the dialogs share: the amount edit, the firm list and the
// pause after a dialog closes.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "base/limits/limit_sender.h"
#include "base/stores/fut_info_store.h"
#include "controls/qor_edit.h"
#include "ext/ref_ptr.h"

class CMoneyDoc;
class CZvMQConnection;
struct CTradeAppSettings;

// The control numbers that differ in the options terminal.
struct LimitSetControlIds {
    int firm = 421;
    int client = 500;
};
inline constexpr LimitSetControlIds kOptionsLimitSetIds{381, 436};

struct LimitSetSources {
    // Null: the money window's document (MoneyViewContext) when the dialog
    // is made.
    CMoneyDoc* money = nullptr;
    ext::ref_ptr<CZvFutInfoDataStream> fut_info;
    CZvMQConnection* transaction = nullptr;
    // Null: the connection's sender, pumping through WaitPump.
    limits::ILimitSender* sender = nullptr;
    // CheckFreeMoney is read and kept here; null: none kept.
    CTradeAppSettings* settings = nullptr;
    LimitSetControlIds ids;
};
void SetLimitSetSources(LimitSetSources sources);
const LimitSetSources& AppLimitSetSources();

// The sender a dialog uses: the sources' own, else one on the connection
// kept in `owned`.
limits::ILimitSender& LimitSenderOf(const LimitSetSources& sources,
                                    std::unique_ptr<limits::ILimitSender>& owned);

// The firm combo's entries from the reference data's firm map in its order
// ("FZ01 Name"), codes ending in "00" left out unless `with_clearing`; the
// number of records in the map in `records`. Under a reader of the store.
std::vector<std::string> LimitFirmEntries(const ext::ref_ptr<CZvFutInfoDataStream>& store,
                                          bool with_clearing, size_t* records);

// The limit lists' buttons open the firm's setting and transfer dialogs
// and the client's setting dialog, modal over the list.
void ConnectLimitSetDialogs();

// Runs a firm dialog modally: IDOK or IDCANCEL; without firms to choose
// from (fewer than two firm records) it is never shown: string 7500 after
// the key pause, and IDCANCEL.
int RunFirmLimitDialog(QDialog& dialog, bool has_firms);

// After a dialog closed (OK or Cancel): keys typed meanwhile are dropped.
void PauseAfterLimitDialog();

// The numeric edit of an amount: besides the numeric edit's rule it
// refuses a text with no digit (a lone sign or point) and one longer than
// the transaction's field (17 characters), undoing the change with a beep.
class CLimitAmountEdit : public QorControls::CQorEditNumeric {
    Q_OBJECT

  public:
    static constexpr int kMaxChars = 17;
    explicit CLimitAmountEdit(QWidget* parent = nullptr);
    static bool IsAmountText(const QString& text);

  private:
    void OnChanged();
    QString m_last;
};
