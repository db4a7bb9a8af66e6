// CLayoutDocument: the layout file of a terminal ("./ini/Zezize.ap"), one
// XML document that keeps the docking trees, the desks, the column sets,
// the window property sets and the selections between runs. The frame loads
// it once at start-up; every owner reads its element from the parsed
// document and later writes it back; the frame writes the whole document.
//
// Texts: the document holds the program's UTF-8 texts; the file holds them
// in the "ANSI code page" setting (plat/text.h): UTF-8 by default, CP1251
// for files shared with the Windows terminal. Under the UTF-8 setting a file
// that is not valid UTF-8 is read as CP1251 (a file carried over from
// Windows). The markup itself is ASCII, so a file converts as a whole. No
// XML declaration is added; one read is kept.
//
// Reading: a missing, unreadable, oversized or unparseable file leaves an
// empty document, and every reader then finds nothing. Writing replaces the
// file atomically: a temporary file in the same folder, owner-only (0600),
// written, flushed to disk and renamed over the old one. A failure leaves
// the old file as it was, removes the temporary file and writes one
// protocol line. A path through another user's link or folder is refused
// both ways. GUI thread only.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/core/qor_properties.h"

namespace Docking {

// Files larger than this are not read.
inline constexpr int64_t kMaxLayoutFileBytes = 64 << 20;

class CLayoutDocument : public QorControls::ISettingsOwner {
  public:
    // Where protocol lines go (the protocol, silent, when not given).
    using Reporter = std::function<void(const std::string& line)>;

    explicit CLayoutDocument(std::string path, Reporter report = {});
    CLayoutDocument(const CLayoutDocument&) = delete;
    CLayoutDocument& operator=(const CLayoutDocument&) = delete;
    virtual ~CLayoutDocument() = default;

    const std::string& Path() const { return path_; }

    // Reads the file; false, with an empty document, when there is none to
    // read or it does not parse.
    bool Load();
    // The same from the bytes of a file.
    bool LoadBytes(std::string_view bytes);
    // The bytes the file gets: the document as tinyxml2 prints it, in the
    // ANSI code page.
    std::string FileBytes() const;
    // Writes the file (see above); false after a failure, which is reported.
    bool Save();

    tinyxml2::XMLDocument& Doc() { return doc_; }
    const tinyxml2::XMLDocument& Doc() const { return doc_; }
    // The first element of the document, whatever its name; null when empty.
    tinyxml2::XMLElement* Root() { return doc_.FirstChildElement(); }
    const tinyxml2::XMLElement* Root() const { return doc_.FirstChildElement(); }
    // The first child `name` of the root, for readers that only look.
    const tinyxml2::XMLElement* FindSection(const char* name) const;
    // The same for writing: a "Root" element is appended when the document
    // has none, then the root's first child `name`, or a new one appended.
    tinyxml2::XMLElement* GetSettingsNode(const char* name) override;
    // Removes the root's first child `name` (nothing when there is none).
    void RemoveSection(const char* name);

    // Test hook: while set (not negative), the write of the file fails with
    // "no space" after that many bytes of the temporary file.
    static void FailWritesAfter(int64_t bytes);

  private:
    void Report(const std::string& line) const;

    std::string path_;
    Reporter report_;
    // Runs of white space in text collapse (TinyXML's way): no reader uses
    // text, and text printed and read again stays the same.
    tinyxml2::XMLDocument doc_{true, tinyxml2::COLLAPSE_WHITESPACE};
    size_t last_size_ = 0;  // of the bytes loaded: what printing reserves
};

}  // namespace Docking
