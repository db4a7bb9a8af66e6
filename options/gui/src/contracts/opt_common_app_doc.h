// The options terminal's traded-contracts document as the application holds
// its documents: made by the template of the traded contracts in place of
// the futures one, its streams asked to close at exit, deleted with the
// application. Command 308 opens its one list.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "board/opt_pane_view.h"
#include "contractspec/opt_contract_dlg.h"
#include "opt_common_view.h"
#include "tradeapp/doc_templates.h"
#include "tradeapp/stand_ins.h"
#include "vireza/opt_common_doc.h"

class CMainFrame;

class COptCommonAppDocument final : public CAppDocument {
  public:
    COptCommonAppDocument(const CDocTemplateInfo& info, std::unique_ptr<COptCommonDoc> doc)
        : CAppDocument(info.resource_id, info.document), m_doc(std::move(doc)) {
        s_current = this;
    }
    ~COptCommonAppDocument() override;
    bool OnNewDocument() override { return m_doc->OnNewDocument(); }
    void DetachStreams() override {
        CAppDocument::DetachStreams();
        m_doc->CloseStreams();
    }
    COptCommonDoc& Document() { return *m_doc; }

    // The application's: the list with the application's settings, the
    // filters and the columns.
    bool NewPane() override;
    // The filters and the boards' folded series.
    void SaveFilters() override {
        m_doc->SaveFilters();
        m_doc->SaveExpandedFuts();
    }
    void StoreColumns() override {
        if (m_view) m_view->StoreColumnWidths();
        if (m_pane) m_pane->StoreColumnWidths();
    }
    void SaveColumns(tinyxml2::XMLElement* grids) override { m_doc->Settings().SaveColumns(grids); }
    void RestoreColumns(const tinyxml2::XMLElement* grids) override {
        m_doc->Settings().RestoreColumns(grids);
    }

    // The list of the current desk opens, or is activated when the document
    // has one; either way its key goes on the current desk.
    void NewOptCommonView(CMainFrame& frame, const COptCommonView::OptOptions& options);
    COptCommonView* View() const { return m_view; }
    void ApplyViewProperties() override {
        if (m_view) {
            m_view->ApplyProperties();
            m_view->update();
        }
    }
    // The list and the board show with the settings as they now are.
    void ApplyDisplaySettings(const CTradeAppSettings& settings) override;
    void OnFirmChanged(const std::string& own_code) override {
        if (!m_view) return;
        m_view->SetOwnCode(own_code);
        m_view->OnUpdate();
    }

    // What a double click on a row does with the option's code: the
    // application sets it once the options' instrument windows exist.
    static void SetInstrumentOpener(std::function<void(const std::string& code)> open);
    // The list's commands that open other windows: the double click (the
    // opener above), the contract card over `card` (the right double click
    // and 1422) and the options dialog at the list's group (1428).
    static void ConnectCommands(COptCommonView::OptOptions& options,
                                vireza::OptContractSources card);

    // The option board (command 347), one for the program: made on the
    // current desk under "OptPaneViewKey#<desk>" with the document's
    // filter, columns and folded series for that key, or activated; its
    // key goes on the current desk. `source` is what the board reads.
    void NewOptPaneView(CMainFrame& frame, std::shared_ptr<vireza::board::IBoardSource> source,
                        COptPaneView::Options options);
    // The board with the application's settings over `options` and
    // `futures`.
    void NewOptPaneView(ext::ref_ptr<CZvOptSessContentsDataStream> options,
                        ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures,
                        std::function<void(int32_t isin_id)> open_instrument);
    COptPaneView* PaneView() const { return m_pane; }
    // The program's document while it lives (null else).
    static COptCommonAppDocument* Current();

  private:
    static COptCommonAppDocument* s_current;
    std::unique_ptr<COptCommonDoc> m_doc;
    QPointer<COptCommonView> m_view;
    QPointer<COptPaneView> m_pane;
    std::shared_ptr<vireza::board::IBoardSource> m_pane_source;
};
