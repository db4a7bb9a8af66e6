// What the application's commands open until the windows have their own:
// the current-report dialog. The instruments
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

// The current-report dialog.
class CReport : public QDialog {
    Q_OBJECT

  public:
    explicit CReport(QWidget* parent = nullptr) : QDialog(parent) { setObjectName("CReport"); }
};
