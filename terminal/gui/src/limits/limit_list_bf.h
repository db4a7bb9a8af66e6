// CLimitBFDlg, dialog 235: the money limits of the brokerage firms the
// money document holds, a money row and a pledges row per firm in code
// order and the "Summa" total pair last. From it the user opens the firm's
// limit setting or the transfer from the firm, and restores yesterday's
// money limit of one firm or of every firm (FutChangeBFMoney). The first
// firm in code order and the totals are neither changed nor restored
// singly. See limits/limit_list.h for what the lists share.
#pragma once

#include <string>
#include <vector>

#include "limits/limit_list.h"

class CLimitBFDlg final : public CLimitListBase {
    Q_OBJECT

  public:
    static constexpr int IDD = 235;
    explicit CLimitBFDlg(QWidget* parent = nullptr);
    ~CLimitBFDlg() override;

    // "Добавить / Изменить" (also the double click on a firm row other
    // than the first) and "Перевод".
    void OnChangeLimit();
    void OnFundsTrancfer();
    // "Выбранной БФ" and "Всех БФ".
    void OnSetLimitOldSelected();
    void OnSetLimitOldAll();
    // The buttons that need a firm row, for the row `item`.
    void OnItemChangedListView(int item);
    void OnDoubleClick();

  protected:
    const ListColumnDef* Columns() const override;
    int ColumnCount() const override;
    uint32_t StatusTextId() const override { return 235; }
    int Entries() const override;
    std::string RowText(int row, int column) const override;
    void CreateButtons(QVBoxLayout* layout) override;
    void AfterInit() override;

  private:
    // One firm's restore as the commands collect it under the lock.
    struct Restore {
        std::string code;
        std::string yesterday;
    };
    // The firm of the row, and whether 1 <= k < N.
    bool IsChangeableRow(int item) const;
    // The chosen code of a dialog-opening command; empty with no firm.
    std::string ChosenCode(int item) const;
    void OpenDialog(bool transfer, const char* name);
    // Sends one restore and tells its outcome.
    void SendRestore(const Restore& restore, limits::BusyCursor& cursor);
};
