// What the application's commands open until the order book, order entry
// and limit windows have their own: an instrument window that keeps its
// instrument, key, sort and column layouts and answers the cancel and amend
// commands; the modeless order-entry dialog with its process-wide count,
// caption and enter button; the order-entry defaults; and a limit dialog
// that counts its refresh messages. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/trade/document.h"
#include "base/workplace_records.h"

class QPushButton;

inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_INITIALUPDATE = 0x0364;

// The order-entry dialog's parameters of the last order sent; direction 0
// until the first order of the run.
struct LastOrderParams {
    int32_t direction = 0;  // 1 buy, 2 sell
    int32_t isin_id = 0;
    double price = 0;
    int32_t amount = 0;
    std::string client_code;
    std::string comment;
};
extern LastOrderParams g_LastOrderParams;

class CMyFormView : public QWidget, public IDocumentView {
    Q_OBJECT

  public:
    static constexpr uint32_t kCancelOrder = 478;
    static constexpr uint32_t kAmendOrder = 481;

    explicit CMyFormView(int32_t isin_id);
    ~CMyFormView() override;

    // The document whose views it is among (it leaves it when it goes).
    void AttachDocument(CZvDocument* document);
    void OnUpdate(CZvDocument*, intptr_t) override { RefreshView(); }
    void OnDocumentClosed(CZvDocument*) override { m_document = nullptr; }

    int32_t IsinId() const { return m_isin_id; }
    void SetViewKey(std::string key) { m_key = std::move(key); }
    std::string GetViewKey() const { return m_key; }
    void SetSortOrder(int32_t order) { m_sort = order; }
    int32_t SortOrder() const { return m_sort; }
    void SetColumns(const CColumnLayout& first, const CColumnLayout& second);
    bool HasColumns() const { return m_has_columns; }
    bool Initialized() const { return m_initialized; }
    // The cancel and amend commands it was sent, in order; its refreshes.
    const std::vector<uint32_t>& Commands() const { return m_commands; }
    int Refreshes() const { return m_refreshes; }
    void RefreshView() { ++m_refreshes; }

  protected:
    bool event(QEvent* e) override;

  private:
    int32_t m_isin_id;
    CZvDocument* m_document = nullptr;
    std::string m_key;
    int32_t m_sort = 0;
    bool m_has_columns = false;
    bool m_initialized = false;
    int m_refreshes = 0;
    std::vector<uint32_t> m_commands;
};

// The default size of an instrument window.
void CalcMyFormWindowSize(int& width, int& height);

class CInputClaimDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr uint32_t kEnterButton = 507;

    // Modeless; deletes itself when closed. Its caption is string 1440
    // (buy) or 1441 (sell).
    CInputClaimDlg(int32_t direction, int32_t flag, QWidget* parent, int32_t reserved,
                   bool multileg, int32_t isin_hint);
    ~CInputClaimDlg() override;

    // The kept placements of the buy (1) and the sell (2) dialog.
    static WindowPlacement& Placement(int32_t direction) {
        return direction == 2 ? s_sell_placement : s_buy_placement;
    }

    // The open order-entry dialogs of the process.
    static int OpenCount() { return s_open; }
    // Forgets what the previous dialog carried over to the next.
    static void ResetCarriedState();
    // The defaults the next dialog starts from.
    static LastOrderParams& Defaults() { return s_defaults; }

    int32_t Direction() const { return m_direction; }
    bool Multileg() const { return m_multileg; }
    const LastOrderParams& Params() const { return m_params; }
    int EnterPresses() const { return m_enter_presses; }

  protected:
    bool event(QEvent* e) override;

  private:
    static int s_open;
    static LastOrderParams s_defaults;
    static WindowPlacement s_buy_placement, s_sell_placement;
    int32_t m_direction;
    bool m_multileg;
    LastOrderParams m_params;
    QPushButton* m_enter;
    int m_enter_presses = 0;
};

// A spot-limits dialog of the main frame: counts its refresh messages.
class CLimitVcbDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CLimitVcbDlg(QWidget* parent = nullptr) : QDialog(parent) {}
    int Refreshes() const { return m_refreshes; }

  protected:
    bool event(QEvent* e) override;

  private:
    int m_refreshes = 0;
};

// The current-report dialog.
class CReport : public QDialog {
    Q_OBJECT

  public:
    explicit CReport(QWidget* parent = nullptr) : QDialog(parent) { setObjectName("CReport"); }
};
