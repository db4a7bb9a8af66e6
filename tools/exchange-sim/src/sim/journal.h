// Journal: one text line per row change the exchange makes, in the order it
// makes them, so that two runs can be compared byte for byte:
//   <stream>.<table> <op> <id> <revision> <field>=<value> ...
// op "+" a new row, "~" a new version, "-" a deletion (no fields). The file
// is created owner-only, replacing what was there, and never through a
// symbolic link.
#pragma once

#include <cstdio>
#include <string>

namespace exchsim {

class Journal {
  public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal();

    // False with the reason when the file cannot be made.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return m_file != nullptr; }
    void Line(const std::string& line);
    // Writes what is buffered; false once a write failed.
    bool Flush();

  private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

}  // namespace exchsim
