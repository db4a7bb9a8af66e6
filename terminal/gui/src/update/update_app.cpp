// The application's part of the self-update: the update document made at
// start-up with the ini's options, the window opened for thread message
// 2848, and the document's end at exit.
#include <QMetaObject>
#include <cstdio>

#include "base/app_globals.h"
#include "base/app_lifetime.h"
#include "base/protocol.h"
#include "base/update_document.h"
#include "ext/errors.h"
#include "gui/trade_app.h"
#include "gui/update_view.h"
#include "plat/process.h"
#include "tradeapp/stand_ins.h"
#include "zv_version.h"

namespace {

bool AutoFit() {
    return CAppIni(g_strIniFile).Int("OptionNeedAlignColumns", 0) != 0;
}

std::string OwnVersion() {
    int major = 0, minor = 0, patch = 0, tweak = 0;
    std::sscanf(ZV_VERSION, "%d.%d.%d.%d", &major, &minor, &patch, &tweak);
    return FormatOwnVersion(major, minor, patch, tweak);
}

}  // namespace

void CTradeApp::CreateUpdateDocument() {
    const CAppIni ini(g_strIniFile);
    CUpdateDocumentConfig config;
    config.program_path = plat::ExecutablePath();
    config.own_version = OwnVersion();
    config.check_updates_on_ftp = ini.Int("CheckUpdatesOnFtp", 1) != 0;
    config.auto_check = ini.Int("OptionWarningAutoCheckUpdate", 1) != 0;
    config.no_launcher = ini.Int("NoLauncher", 0) != 0;
    config.get_update_address = UpdateAddressFromExchange(m_transaction.get());
    config.post_to_app = PostThreadMessageToApp;
    // Called on the update thread: the close itself happens on this one.
    config.request_close = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                g_bCloseRequested = true;
                if (g_pMainFrame)
                    QMetaObject::invokeMethod(g_pMainFrame, "close", Qt::QueuedConnection);
                StartExitWatchdog();
            },
            Qt::QueuedConnection);
    };
    try {
        m_update_sink = new CUpdateViewSink(this);
        m_update_doc = CUpdateDocument::Create(std::move(config));
        m_update_doc->SetViewSink(m_update_sink);
        if (!m_update_doc->OnNewDocument()) DeleteUpdateDocument();
    } catch (const ext::win32_exception& e) {
        // No guard, no self-update; the terminal runs on.
        ProtocolMessageBox(std::string("Cannot create the update document: ") + e.what());
        m_update_doc.reset();
    }
}

void CTradeApp::DeleteUpdateDocument() {
    if (!m_update_doc) return;
    m_update_doc->SetViewSink(nullptr);
    m_update_doc->Shutdown();
    m_update_doc.reset();
}

void CTradeApp::OnOpenUpdateWindow() {
    if (g_pMainFrame) g_pMainFrame->OpenUpdateView();
}

void CMainFrame::OpenUpdateView() {
    Asked("OpenUpdateView");
    if (CTradeApp* app = CTradeApp::Instance())
        OpenUpdateViewIn(this, app->UpdateDocument(), AutoFit());
}
