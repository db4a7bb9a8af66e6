// The off-system deal dialogs: CNoSystemDeal (template 247, the firm's
// negotiated futures deals) and CNoSystemRepoDeal (template 283, its
// negotiated repo and multi-leg deals). Each is a modeless dialog of the
// main frame, made by its command (349, 376) on first use and afterwards
// only shown and hidden. The rows are the trade document's off-system
// containers of the user's firm, all codes or one, and (repo) one deal type;
// the dialog chooses the document's sort mode and redraws when the
// document's timer posts the refresh message (0x0A01). They send nothing.
//
// The document's lock of the kind (deals, repo) is held for one count, one
// cell or one sort-mode change. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "controls/core/list_owner.h"
#include "mainframe/frame_commands.h"

struct ListColumnDef;
class CTradeDoc;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
namespace QorControls {
class CListViewCtrl;
class CQorComboBox;
class CQorComboBoxDataBind;
class CQorEdit;
}  // namespace QorControls

// The remembered first sort field (0 time, 1 contract) and its order (0
// decreases, 1 increases) of each dialog kind, kept while the program runs.
extern int32_t g_nDealSortField;
extern int32_t g_nDealSortOrder;
extern int32_t g_nRepoDealSortField;
extern int32_t g_nRepoDealSortOrder;

// The document's sort mode of a first field and order: time increasing 0,
// time decreasing 1, contract with time increasing 2, with time decreasing
// 3; -1 for any other pair.
int32_t DealSortMode(int32_t field, int32_t order);

// Registers the dialogs as the main frame's windows of commands 349 and
// 376: made on first use, initialised and shown at once; none is made for a
// user without client codes.
void RegisterNoSystemDealDialogs();

class CNoSystemDealBase : public QDialog,
                          public QorControls::IListOwnerData,
                          public IAdditionalProperties {
    Q_OBJECT

  public:
    enum : int {
        IDC_LIST = 426,
        IDC_CLIENT = 500,
        IDC_FIELD = 560,
        IDC_SECOND = 561,
        IDC_ORDER1 = 562,
        IDC_ORDER2 = 563,
        IDC_EXIT = 2,
        IDC_GROUP = 6050,
        IDC_LABEL1 = 1303,
        IDC_LABEL2 = 1304,
        IDC_LABEL3 = 1305,
        IDC_TYPE = 1314,
        IDC_TYPE_LABEL = 1313
    };
    static constexpr uint32_t kWmUpdateQuery = 0x0A01;

    ~CNoSystemDealBase() override;

    // The creation steps; false (nothing shown) when the user has no client
    // codes.
    bool OnInitDialog();
    void OnSortFieldChange();
    void OnSortOrderChange();
    void OnClientChange();
    // The row count taken again and the document's flag cleared.
    int OnUpdateQuery();
    void GetAdditionalProperties() override;
    // Empty for " All own codes", else the chosen code's three characters.
    std::string GetCodeFilter() const;
    bool IsAllCodesSelected() const;

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorComboBox* FieldCombo() const { return m_field; }
    QorControls::CQorComboBox* Order1Combo() const { return m_order1; }
    QorControls::CQorComboBox* Order2Combo() const { return m_order2; }
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    QorControls::CQorEdit* SecondFieldEdit() const { return m_second; }
    virtual int ColumnCount() const = 0;

  protected:
    CNoSystemDealBase(int template_id, QWidget* parent);

    // What the two kinds differ in.
    virtual const char* ClassName() const = 0;
    virtual const ListColumnDef* Columns() const = 0;
    virtual int32_t& SortField() const = 0;
    virtual int32_t& SortOrder() const = 0;
    virtual uint32_t StatusTextId() const = 0;
    virtual void SetSortMode(CTradeDoc& doc, int32_t mode) = 0;
    virtual size_t Count(CTradeDoc& doc) const = 0;
    virtual void ClearChanged(CTradeDoc& doc) = 0;
    virtual std::string RowText(CTradeDoc& doc, int row, int column) const = 0;
    // The repo dialog's deal-type controls.
    virtual void CreateMoreControls(QHBoxLayout* /*row*/) {}

    void Protocol(const char* operation) const;
    bool Initialising() const { return m_initialising; }
    static std::string Firm();

    bool event(QEvent* e) override;
    void reject() override;
    void accept() override;

  private:
    void CreateControls();

    const int m_template;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorComboBox* m_field = nullptr;
    QorControls::CQorComboBox* m_order1 = nullptr;
    QorControls::CQorComboBox* m_order2 = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorEdit* m_second = nullptr;
    QPushButton* m_exit = nullptr;
    QGroupBox* m_group = nullptr;
    bool m_initialising = true;
    int m_rows = 0;
};

// The futures deals' dialog. A terminal of another instrument kind derives
// from it with its own columns and the three instrument texts below.
class CNoSystemDeal : public CNoSystemDealBase {
    Q_OBJECT

  public:
    static constexpr int IDD = 247;
    static constexpr int kColumns = 14;
    explicit CNoSystemDeal(QWidget* parent = nullptr);
    ~CNoSystemDeal() override;
    int ColumnCount() const override { return kColumns; }

  protected:
    const char* ClassName() const override { return "CNoSystemDeal"; }
    const ListColumnDef* Columns() const override;
    int32_t& SortField() const override { return g_nDealSortField; }
    int32_t& SortOrder() const override { return g_nDealSortOrder; }
    uint32_t StatusTextId() const override { return 247; }
    void SetSortMode(CTradeDoc& doc, int32_t mode) override;
    size_t Count(CTradeDoc& doc) const override;
    void ClearChanged(CTradeDoc& doc) override;
    std::string RowText(CTradeDoc& doc, int row, int column) const override;
    // A deal's instrument (column 0), its price (1) and its contract value
    // in dollars (8).
    virtual std::string InstrumentName(int32_t isin_id) const;
    virtual std::string PriceText(int32_t isin_id, double price) const;
    virtual std::string ValueText(int32_t isin_id, double price) const;
};

class CNoSystemRepoDeal final : public CNoSystemDealBase {
    Q_OBJECT

  public:
    static constexpr int IDD = 283;
    static constexpr int kColumns = 19;
    explicit CNoSystemRepoDeal(QWidget* parent = nullptr);
    ~CNoSystemRepoDeal() override;
    int ColumnCount() const override { return kColumns; }
    void OnDealTypeChange();
    QorControls::CQorComboBox* TypeCombo() const { return m_type; }

  protected:
    const char* ClassName() const override { return "CNoSystemRepoDeal"; }
    const ListColumnDef* Columns() const override;
    int32_t& SortField() const override { return g_nRepoDealSortField; }
    int32_t& SortOrder() const override { return g_nRepoDealSortOrder; }
    uint32_t StatusTextId() const override { return 283; }
    void SetSortMode(CTradeDoc& doc, int32_t mode) override;
    size_t Count(CTradeDoc& doc) const override;
    void ClearChanged(CTradeDoc& doc) override;
    std::string RowText(CTradeDoc& doc, int row, int column) const override;
    void CreateMoreControls(QHBoxLayout* row) override;

  private:
    QorControls::CQorComboBox* m_type = nullptr;
    int32_t m_type_index = 0;
    std::string m_type_text;
};
