// What the application's commands open until the limit windows have their
// own: a limit dialog that counts its refresh messages. The instruments
// window is gui/my_form_view.h, the order entry dialog
// entry/input_claim_dlg.h. GUI thread only.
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
#include "gui/my_form_view.h"

class QPushButton;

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

