// CFindFile: one search of a folder for the names that match a pattern
// ("./log/*.*", "./ini/*.ini"): the folder is what comes before the last
// '/', the rest is matched against each name with fnmatch ("*.*" matches
// every name, as the Windows search does). Entries come in the order the
// file system lists them; "." and ".." are not listed.
//
// A pattern that matches nothing gives a search that is over at once; a
// folder that does not exist throws ext::win32_exception with the Windows
// code 3 (path not found); any other failure throws it with the errno value.
// A search that is over equals the default-constructed end. One thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class CFindFile {
  public:
    // The current entry: what the Windows search's find data gives.
    struct FindData {
        std::string name;  // the file name, without the folder
        bool directory = false;
        uint64_t size = 0;
        std::filesystem::file_time_type write_time{};
    };

    CFindFile();  // a search that is over: the end
    explicit CFindFile(const std::string& pattern);
    ~CFindFile();
    CFindFile(CFindFile&&) noexcept;
    CFindFile& operator=(CFindFile&&) noexcept;

    // Moves to the next matching entry; false (and the search is over) when
    // there is none. A failure of the listing ends the search too.
    bool Next();
    void Close();

    bool IsOver() const { return !m_search; }
    bool IsDirectory() const { return m_data.directory; }
    const FindData& Data() const { return m_data; }
    const std::string& FileName() const { return m_data.name; }

    // Two searches are equal when both are over, or when they are the same.
    bool operator==(const CFindFile& other) const { return m_search == other.m_search; }

  private:
    struct Search;
    bool Advance(bool first);

    std::unique_ptr<Search> m_search;
    FindData m_data;
};
