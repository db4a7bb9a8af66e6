#include "stand_ins.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QStatusBar>
#include <algorithm>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/message_event.h"
#include "ext/row.h"
#include "ext/session_ids.h"
#include "ext/stream_locker.h"
#include "gui/protocol_box.h"

