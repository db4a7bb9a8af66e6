/*
 * Lists the entries of one folder whose names match a shell-style pattern. The constructor splits
 * the path at its last slash, opens the folder and loads the first match; each Next() loads the
 * following one. When no match is left, the search closes itself and the data is reset.
 */
#include "base/find_file.h"

#include <fnmatch.h>

#include <system_error>

#include "ext/errors.h"

struct CFindFile::Search {
    std::filesystem::directory_iterator it;
    std::string pattern;
};

CFindFile::CFindFile() = default;
CFindFile::~CFindFile() = default;
CFindFile::CFindFile(CFindFile&&) noexcept = default;
CFindFile& CFindFile::operator=(CFindFile&&) noexcept = default;

CFindFile::CFindFile(const std::string& pattern) {
    const size_t slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    if (folder.empty()) folder = "/";
    auto search = std::make_unique<Search>();
    search->pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // fnmatch would take "*.*" literally and pass over names without a dot.
    if (search->pattern == "*.*") search->pattern = "*";

    std::error_code ec;
    search->it = std::filesystem::directory_iterator(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
            throw ext::win32_exception(ext::win32_error(ext::kErrorPathNotFound));
        throw ext::win32_exception(ec);
    }
    m_search = std::move(search);
    Advance(true);
}

bool CFindFile::Next() {
    return m_search && Advance(false);
}

void CFindFile::Close() {
    m_search.reset();
    m_data = FindData{};
}

bool CFindFile::Advance(bool first) {
    std::error_code ec;
    auto& it = m_search->it;
    // A fresh iterator already stands on the first entry, so only later calls step past the
    // current match.
    if (!first) it.increment(ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (fnmatch(m_search->pattern.c_str(), name.c_str(), 0) != 0) continue;
        FindData data;
        data.name = name;
        std::error_code stat_ec;
        data.directory = it->is_directory(stat_ec);
        if (!data.directory) {
            const uintmax_t size = it->file_size(stat_ec);
            data.size = stat_ec ? 0 : size;
        }
        data.write_time = it->last_write_time(stat_ec);
        m_data = std::move(data);
        return true;
    }
    Close();
    return false;
}
