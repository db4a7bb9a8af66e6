// The windows the application's commands open that have no header of their
// own here: the instruments window is gui/my_form_view.h, the order entry
// dialog entry/input_claim_dlg.h. GUI thread only.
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

