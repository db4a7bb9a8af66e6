// CLimitClDlg, dialog 237: the money limits of the visible clients of the
// current firm (g_szFirmCode), a money row and a pledges row per client in
// code order and the firm's "=======" total pair last. From it the user
// opens a client's limit setting, deletes a client's money or pledge limit
// and restores yesterday's limits of one client or of every visible client
// (FutChangeClientMoney). Typing a client number selects the money row of
// the first visible client at or after it.
//
// A visible client's record is the money document's record of exactly its
// code: a client without one shows an empty row pair, and the delete and
// the restores do nothing for it. See limits/limit_list.h for what the
// lists share.
#pragma once

#include <string>

#include "base/money/money_doc.h"
#include "limits/limit_list.h"

class CLimitClDlg final : public CLimitListBase {
    Q_OBJECT

  public:
    static constexpr int IDD = 237;
    explicit CLimitClDlg(QWidget* parent = nullptr);
    ~CLimitClDlg() override;

    // "Добавить / Изменить" and the double click.
    void OnChangeLimit();
    // "Удалить": the money limit of a money row (operation 9), the pledge
    // limit of a pledges row (10); no question.
    void OnDeleteLimit();
    // "Выбранного Клиента" and "Всем Клиентам".
    void OnSetLimitOldSelected();
    void OnSetLimitOldAll();
    // Type-ahead: the money row of the first visible client whose code is
    // at or after the firm code followed by `typed` (cut to seven
    // characters); -1 for none.
    int FindItem(const std::string& typed) const;

  protected:
    const ListColumnDef* Columns() const override;
    int ColumnCount() const override;
    uint32_t StatusTextId() const override { return 237; }
    int Entries() const override;
    std::string RowText(int row, int column) const override;
    void CreateButtons(QVBoxLayout* layout) override;
    void AfterInit() override;

  private:
    // The record of the client a command acts on: the focused row's client,
    // the first visible client for the total pair; null when there is none.
    money::row_ref ChosenRecord() const;
    // The restore request of a record, false when nothing is to be sent
    // (`no_values` set when both yesterday texts are empty).
    static bool RestoreRequest(const money::row& r, ClientMoneyRequest& request, bool& no_values);
    void Send(const ClientMoneyRequest& request, limits::BusyCursor& cursor);
};
