// An item source over a vector of texts for the combo tests, sorted or not,
// that counts the calls made to it. Qt-free.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "controls/core/combo_data_source.h"

namespace QorControls::test {

class VectorSource : public CComboDataSource {
  public:
    explicit VectorSource(std::vector<std::string> items, bool sorted = true)
        : items_(std::move(items)), sorted_(sorted) {}

    int GetCount() const override { return static_cast<int>(items_.size()); }
    std::string GetText(int index) const override {
        ++text_calls;
        if (index < 0 || index >= GetCount()) return {};
        return items_[static_cast<size_t>(index)];
    }
    int IsSorted() const override { return sorted_ ? 1 : 0; }
    int FindPrefix(int start, const char* text) const override {
        ++prefix_calls;
        return CComboDataSource::FindPrefix(start, text);
    }
    int FindPrefixBackward(int start, const char* text) const override {
        ++backward_calls;
        return CComboDataSource::FindPrefixBackward(start, text);
    }
    int Searches() const { return prefix_calls + backward_calls; }

    std::vector<std::string> items_;
    bool sorted_;
    mutable int text_calls = 0;
    mutable int prefix_calls = 0;
    mutable int backward_calls = 0;
};

// 1,000 client codes in byte order: "AAA" .. "JJJ" (three letters of A-J),
// each followed by a blank and a name.
inline std::vector<std::string> ClientCodes() {
    std::vector<std::string> codes;
    for (int i = 0; i < 1000; ++i) {
        std::string code{static_cast<char>('A' + i / 100), static_cast<char>('A' + i / 10 % 10),
                         static_cast<char>('A' + i % 10)};
        codes.push_back(code + " Client " + std::to_string(i));
    }
    return codes;
}

}  // namespace QorControls::test
