// The documents and views that keep column sets in the layout file's Grids
// element, as the main frame asks them at a save and at start-up. Each
// owner registers with the frame under its role while it exists.
#pragma once

#include <cstddef>
#include <functional>

namespace tinyxml2 {
class XMLElement;
}

class IColumnKeeper {
  public:
    // The open windows store their columns' widths into their layouts.
    virtual void StoreColumnWidths() {}
    // The column sets written into, or read from, the Grids element.
    virtual void WriteColumns(tinyxml2::XMLElement* grids) { (void)grids; }
    virtual void ReadColumns(const tinyxml2::XMLElement* grids) { (void)grids; }

  protected:
    ~IColumnKeeper() = default;
};

// A keeper made of functions; an empty one does nothing.
class CColumnKeeperFns final : public IColumnKeeper {
  public:
    std::function<void()> store;
    std::function<void(tinyxml2::XMLElement*)> write;
    std::function<void(const tinyxml2::XMLElement*)> read;

    void StoreColumnWidths() override {
        if (store) store();
    }
    void WriteColumns(tinyxml2::XMLElement* grids) override {
        if (write) write(grids);
    }
    void ReadColumns(const tinyxml2::XMLElement* grids) override {
        if (read) read(grids);
    }
};

// The owners, documents first, then the views.
enum class ColumnOwner : std::size_t {
    fut_common_doc,
    trade_doc,
    market_maker_doc,
    orders_log_doc,
    deals_view,
    own_deals_view,
    multileg_deals_view,
    own_multileg_deals_view,
    positions_view,
    indices_view,
    account_view,
    update_view,
    count
};
