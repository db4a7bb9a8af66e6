// What the application's commands open until the order book and limit
// windows have their own: an instrument window that keeps its instrument,
// key, sort and column layouts and answers the cancel and amend commands,
// and a limit dialog that counts its refresh messages. The order entry
// dialog is entry/input_claim_dlg.h. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/trade/document.h"
#include "base/workplace_records.h"
#include "entry/input_claim_dlg.h"

class QPushButton;

inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_INITIALUPDATE = 0x0364;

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
