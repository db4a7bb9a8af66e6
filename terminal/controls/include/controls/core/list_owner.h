// IListOwnerData: what an owner-data report list asks its owner. The list
// keeps no rows: it shows ItemCount rows and asks CellText for the cells it
// paints, copies or measures, on the GUI thread. The owner's rows usually
// live in a store that other threads write: CellText takes one reference to
// the row's record under the store's lock and formats the text after
// releasing it, so the lock is held for a copy of a pointer, never for
// formatting. Qt-free.
#pragma once

#include <string>

namespace QorControls {

class IListOwnerData {
  public:
    virtual ~IListOwnerData() = default;

    // The rows the owner has now; the list takes it on its refresh.
    virtual int ItemCount() const = 0;
    // The text (UTF-8) of one cell; empty for a row or column the owner no
    // longer has (the store may shrink between a refresh and a paint).
    virtual std::string CellText(int row, int column) const = 0;
    // The picture of a row (an index into the list's images), drawn in
    // column 0; -1 for none.
    virtual int ItemImage(int row) const {
        (void)row;
        return -1;
    }
};

}  // namespace QorControls
