// CComboDataSource: the item source of the data-bound combo box, for lists
// too long for a combo's own list (client codes, deal filters). A dialog
// derives its source from it, keeps it and binds it to the combo; the combo
// never frees it. The operations are virtual, in this order, and the base
// answers as below: no items, sorted, the dialogs' own operations -1.
//
// Texts are UTF-8 and compared byte for byte as unsigned bytes,
// case-sensitively; a prefix is compared over its byte length. An index is
// an int, -1 meaning none. A sorted source (IsSorted answers non-zero) keeps
// its items in ascending byte order, and the searches bisect it; otherwise
// they scan. A null text finds nothing (-1).
//
// GUI thread only. A source may take its data's lock on every GetCount and
// GetText; a search asks GetCount once.
#pragma once

#include <string>

namespace QorControls {

class CComboDataSource {
  public:
    CComboDataSource() = default;
    CComboDataSource(const CComboDataSource&) = delete;
    CComboDataSource& operator=(const CComboDataSource&) = delete;

    virtual int GetCount() const;                    // 0
    virtual std::string GetText(int index) const;    // empty
    virtual int GetIndexOf(const char* text) const;  // the dialogs' look-up by text: 0
    virtual int DialogQuery() const;                 // the dialogs' own: 0
    virtual int IsSorted() const;                    // 1
    // Operations of the dialogs that the combo passes through unchanged: -1.
    virtual int DialogCall1(int arg, const char* text);
    virtual int DialogCall2(int arg, const char* text);
    virtual int DialogCall3(int arg, const char* text);
    // The first item from `start` on that begins with `text`; failing that,
    // the first before `start`.
    virtual int FindPrefix(int start, const char* text) const;
    // The last item before `start` that begins with `text`; failing that, the
    // first from `start` on.
    virtual int FindPrefixBackward(int start, const char* text) const;
    // The first item from `start` on that equals `text`; -1 when none.
    virtual int FindExact(int start, const char* text) const;
    virtual ~CComboDataSource();
};

// The ranges the searches take, normalised for the item count as the base
// searches do. A bisection's [from, to): `to` becomes the count when it is
// negative, not below the count or not above `from`; then `from` becomes 0
// when it is negative, not below the count or not below `to`. A scan's:
// `to` is cut to the count (a negative `to` meaning the count) and `from`
// becomes 0 when it is negative or not below the count.
struct IndexRange {
    int from = 0;
    int to = 0;
    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};
IndexRange NormaliseBisectRange(int from, int to, int count);
IndexRange NormaliseScanRange(int from, int to, int count);

}  // namespace QorControls
