// CWorkplaceDoc: the workplace document, a map from key texts to the
// records of base/workplace_records.h (window placements, "was open" marks,
// the current instrument), kept in the workplace file ("./ini/Zezize.wnd").
//
// The file is the archive of base/serial_archive.h with no header of its
// own: the document's schema (4 bytes, 2), the entry count, then each key
// as a text and its record as an object reference, in key order. Reading
// takes schema 2 as that map, a schema below 2 as the first version (five
// 44-byte window placements under fixed keys, ReadVersion1) and a larger
// one as an empty document. A key is compared exactly; the document owns
// its records and deletes one when its key is replaced or removed.
//
// Opening reads the whole file (a link of another user on the way is
// refused) and saving replaces it atomically (plat::ReplaceFile; a new file
// is the owner's only). A failure is told to the user through the protocol
// (base/protocol.h) and answers false; a file that cannot be read leaves
// the document empty. GUI thread only; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/serial_archive.h"

class CWorkplaceDoc {
  public:
    static constexpr uint32_t kSchema = 2;
    // Registered for its name and schema; a file never makes one.
    static const CSerialClass classCWorkplaceDoc;
    // The protocol text of a first-version file cut short.
    static const char* const kVersion1Incomplete;

    using EntryMap = std::map<std::string, std::unique_ptr<CSerialObject>>;

    CWorkplaceDoc() = default;
    CWorkplaceDoc(const CWorkplaceDoc&) = delete;
    CWorkplaceDoc& operator=(const CWorkplaceDoc&) = delete;

    // The record under `key`, or null.
    CSerialObject* Lookup(const std::string& key) const;
    // The record under `key` when it is a T (a key holding another kind of
    // record counts as absent).
    template <class T>
    T* LookupAs(const std::string& key) const {
        return dynamic_cast<T*>(Lookup(key));
    }
    const EntryMap& Entries() const { return m_entries; }

    // Stores `object` under `key`, deleting the record there before (null
    // removes the key); sets the modified flag.
    void SetEntry(const std::string& key, std::unique_ptr<CSerialObject> object);
    // Removes every entry whose key begins with `prefix`.
    void RemoveEntriesByPrefix(std::string_view prefix);
    void DeleteContents();

    // Writes (storing) or reads (loading: into the entries there) the
    // document; reading throws CArchiveException on a malformed file.
    void Serialize(CArchive& ar);
    // The first-version layout; a placement cut short ends the reading,
    // keeps the entries before it and writes kVersion1Incomplete to the
    // protocol, shown with OK.
    void ReadVersion1(CArchive& ar);

    // The file's bytes; and the document read from bytes (emptied first;
    // throws CArchiveException, leaving what was read).
    std::string SaveToBytes();
    void LoadFromBytes(std::string_view bytes, const CSerialClassRegistry& classes);

    // A workplace file larger than this is not read (a workplace of
    // thousands of windows takes a few hundred KiB).
    static constexpr int64_t kMaxFileSize = 4 << 20;

    // The framework's document: a new empty one, one read from a file, and
    // saving into a file. A file that cannot be read, is malformed, is
    // larger than kMaxFileSize or holds more than the archive's budget is
    // told in the protocol, shown, and gives an empty document and false;
    // the file itself is left as it is.
    bool OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    bool OnSaveDocument(const std::string& path);

    const std::string& GetPathName() const { return m_path; }
    void SetPathName(const std::string& path) { m_path = path; }
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }

  private:
    EntryMap m_entries;
    std::string m_path;
    bool m_modified = false;
};
