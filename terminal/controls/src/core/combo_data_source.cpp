#include "controls/core/combo_data_source.h"

#include <string_view>

namespace QorControls {

namespace {

enum class Match { kPrefix, kWhole };

// < 0 when `text` sorts before the item, 0 when it matches it. The view's
// compare is byte-wise on unsigned bytes.
int Compare(std::string_view text, const std::string& item, Match match) {
    std::string_view other = item;
    if (match == Match::kPrefix) other = other.substr(0, text.size());
    return text.compare(other);
}

// Searches over one source and one text; ranges are taken as they are
// (normalised by the callers).
class Search {
  public:
    Search(const CComboDataSource& source, std::string_view text, Match match)
        : source_(source), text_(text), match_(match) {}

    bool Matches(int i) const { return Compare(text_, source_.GetText(i), match_) == 0; }

    // Any matching item in [from, to) of a sorted source, -1 when none.
    int BisectAny(int from, int to) const {
        while (from < to) {
            const int mid = from + (to - from) / 2;
            const int c = Compare(text_, source_.GetText(mid), match_);
            if (c == 0) return mid;
            if (c < 0)
                to = mid;
            else
                from = mid + 1;
        }
        return -1;
    }
    // The first (or last) matching item of [from, to): bisected again below
    // (or above) each one found until nothing more is found. An empty range
    // stays empty here: normalising it would search the whole list again.
    int BisectFirst(IndexRange r) const {
        int found = BisectAny(r.from, r.to);
        for (int more = found; more >= 0; more = BisectAny(r.from, found)) found = more;
        return found;
    }
    int BisectLast(IndexRange r) const {
        int found = BisectAny(r.from, r.to);
        for (int more = found; more >= 0; more = BisectAny(found + 1, r.to)) found = more;
        return found;
    }
    int ScanUp(IndexRange r) const {
        for (int i = r.from; i < r.to; ++i)
            if (Matches(i)) return i;
        return -1;
    }
    int ScanDown(IndexRange r) const {
        for (int i = r.to - 1; i >= r.from; --i)
            if (Matches(i)) return i;
        return -1;
    }

  private:
    const CComboDataSource& source_;
    std::string_view text_;
    Match match_;
};

}  // namespace

IndexRange NormaliseBisectRange(int from, int to, int count) {
    if (to < 0 || to >= count || to <= from) to = count;
    if (from < 0 || from >= count || from >= to) from = 0;
    return {from, to};
}

IndexRange NormaliseScanRange(int from, int to, int count) {
    if (to < 0 || to > count) to = count;
    if (from < 0 || from >= count) from = 0;
    return {from, to};
}

CComboDataSource::~CComboDataSource() = default;

int CComboDataSource::GetCount() const {
    return 0;
}

std::string CComboDataSource::GetText(int) const {
    return {};
}

int CComboDataSource::GetIndexOf(const char*) const {
    return 0;
}

int CComboDataSource::DialogQuery() const {
    return 0;
}

int CComboDataSource::IsSorted() const {
    return 1;
}

int CComboDataSource::DialogCall1(int, const char*) {
    return -1;
}

int CComboDataSource::DialogCall2(int, const char*) {
    return -1;
}

int CComboDataSource::DialogCall3(int, const char*) {
    return -1;
}

int CComboDataSource::FindPrefix(int start, const char* text) const {
    if (!text) return -1;
    const int count = GetCount();
    const Search s(*this, text, Match::kPrefix);
    if (IsSorted()) {
        const int found = s.BisectFirst(NormaliseBisectRange(start, count, count));
        return found >= 0 ? found : s.BisectFirst(NormaliseBisectRange(0, start, count));
    }
    const int found = s.ScanUp(NormaliseScanRange(start, count, count));
    return found >= 0 ? found : s.ScanUp(NormaliseScanRange(0, start, count));
}

int CComboDataSource::FindPrefixBackward(int start, const char* text) const {
    if (!text) return -1;
    const int count = GetCount();
    const Search s(*this, text, Match::kPrefix);
    if (IsSorted()) {
        const int found = s.BisectLast(NormaliseBisectRange(0, start, count));
        return found >= 0 ? found : s.BisectFirst(NormaliseBisectRange(start, count, count));
    }
    // Unsorted: towards index 0 for the last item before the start, then
    // forward from it.
    const int found = s.ScanDown(NormaliseScanRange(0, start, count));
    return found >= 0 ? found : s.ScanUp(NormaliseScanRange(start, count, count));
}

int CComboDataSource::FindExact(int start, const char* text) const {
    if (!text) return -1;
    const int count = GetCount();
    const Search s(*this, text, Match::kWhole);
    if (IsSorted()) return s.BisectFirst(NormaliseBisectRange(start, count, count));
    return s.ScanUp(NormaliseScanRange(start, count, count));
}

}  // namespace QorControls
