/*
 * Holds the workplace as a map from text keys to records it owns, and moves it to and from a file.
 * Opening reads the whole file into memory, and LoadFromBytes then parses it through Serialize;
 * saving builds all the bytes first and then replaces the file. Both tell the user of a failure in
 * a message box and return false. A failed opening leaves the document empty, and a failed save
 * leaves the modified flag alone.
 */
#include "base/workplace_doc.h"

#include <system_error>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/workplace_records.h"
#include "plat/file.h"
#include "plat/text.h"

// There is no create function, so the archive cannot make a document out of a file; Serialize
// writes the document's fields directly, without a class tag.
const CSerialClass CWorkplaceDoc::classCWorkplaceDoc{"CWorkplaceDoc", CWorkplaceDoc::kSchema,
                                                     nullptr};
const char* const CWorkplaceDoc::kVersion1Incomplete =
    "CWorkplaceDoc::ReadVersion1(). Не прошло полностью восстановление положения окон.";

namespace {

// The keys of the five placements of a first-version file, in file order.
const char* const kVersion1Keys[] = {"CInputClaimDlg::Buy", "CInputClaimDlg::Sell",
                                     "CMDIDealChildWnd", "CMDIMoneyWnd", "MainWindowPosition"};

const char* CauseText(CArchiveException::Cause cause) {
    switch (cause) {
        case CArchiveException::endOfFile:
            return "файл кончается раньше времени";
        case CArchiveException::badClass:
            return "в файле записан неизвестный класс";
        case CArchiveException::badSchema:
            return "в файле записана другая версия класса";
        case CArchiveException::badIndex:
            return "в файле записана неверная ссылка";
        case CArchiveException::tooLarge:
            return "файл слишком велик";
        default:
            return "неверный формат файла";
    }
}

// The framework tells the user of a file it could not open or save.
void ReportFileError(const char* what, const std::string& path, const std::string& reason) {
    const std::string text =
        plat::Utf8ToAnsi(std::string(what) + " \"" + path + "\": " + reason + ".");
    ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

CSerialObject* CWorkplaceDoc::Lookup(const std::string& key) const {
    const auto it = m_entries.find(key);
    // The map keeps ownership: the pointer is good until that entry is replaced or removed.
    return it == m_entries.end() ? nullptr : it->second.get();
}

void CWorkplaceDoc::SetEntry(const std::string& key, std::unique_ptr<CSerialObject> object) {
    if (object)
        m_entries[key] = std::move(object);
    else
        m_entries.erase(key);
    // The flag is set even when a null object erases a key that was not there.
    SetModifiedFlag();
}

void CWorkplaceDoc::RemoveEntriesByPrefix(std::string_view prefix) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An empty prefix matches every key. The modified flag is not touched here, unlike in
        // SetEntry.
        if (std::string_view(it->first).starts_with(prefix))
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void CWorkplaceDoc::DeleteContents() {
    m_entries.clear();
}

void CWorkplaceDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The layout is the schema, the count, then a key and an object for each entry. The
        // reading half below must follow the same order.
        ar.WriteUInt32(kSchema);
        ar.WriteCount(m_entries.size());
        for (const auto& [key, object] : m_entries) {
            ar.WriteString(key);
            ar.WriteObject(object.get());
        }
        return;
    }
    const uint32_t schema = ar.ReadUInt32();
    // A lower number means the first-version layout, which has no count, keys or class tags.
    if (schema < kSchema) {
        ReadVersion1(ar);
        return;
    }
    if (schema > kSchema) return;
    const uint64_t count = ar.ReadCount();
    for (uint64_t i = 0; i < count; ++i) {
        std::string key = ar.ReadString();
        // A key without a record is no entry.
        if (std::unique_ptr<CSerialObject> object = ar.ReadObject())
            m_entries[std::move(key)] = std::move(object);
    }
}

void CWorkplaceDoc::ReadVersion1(CArchive& ar) {
    for (const char* key : kVersion1Keys) {
        // The check is made before each placement, so a short file keeps those already read and
        // the user is told of the rest.
        if (ar.Remaining() < WindowPlacement::kLength) {
            ProtocolMessageBox(1, plat::Utf8ToAnsi(kVersion1Incomplete).c_str(), MB_OK);
            return;
        }
        // The placement's length and flags are dropped; the rest is a record.
        ar.ReadUInt32();
        ar.ReadUInt32();
        auto prop = std::make_unique<CFrameProp>();
        // The two numbers skipped take 8 bytes and the record 36, so each pass moves on by 44
        // bytes. This works only while CFrameProp keeps its fields in the placement's order.
        prop->Serialize(ar);
        SetEntry(key, std::move(prop));
    }
}

std::string CWorkplaceDoc::SaveToBytes() {
    CArchive ar;
    Serialize(ar);
    return ar.Bytes();
}

void CWorkplaceDoc::LoadFromBytes(std::string_view bytes, const CSerialClassRegistry& classes) {
    // A CArchiveException passes through to the caller and can leave the entries read so far in
    // the map.
    DeleteContents();
    CArchive ar(bytes, classes);
    Serialize(ar);
}

bool CWorkplaceDoc::OnNewDocument() {
    DeleteContents();
    m_path.clear();
    SetModifiedFlag(false);
    return true;
}

bool CWorkplaceDoc::OnOpenDocument(const std::string& path) {
    // The old contents go before the file is looked at, so no failure below can leave them mixed
    // with the new.
    DeleteContents();
    SetModifiedFlag(false);
    std::error_code ec;
    std::string bytes;
    plat::FileInfo info;
    // A file whose size is over the limit is not read at all: it passes this test without an error
    // code and is reported as too large below.
    if (!plat::CheckOwnPath(path, false, ec) || !plat::StatPath(path, info, true, ec) ||
        (info.stamp.size <= kMaxFileSize && !plat::ReadWholeFile(path, bytes, nullptr, ec))) {
        ReportFileError("Не удалось открыть файл рабочего места", path, ec.message());
        return false;
    }
    // The size is tested again on the bytes read, since the file may have grown after StatPath.
    if (info.stamp.size > kMaxFileSize || bytes.size() > static_cast<size_t>(kMaxFileSize)) {
        ReportFileError("Не удалось открыть файл рабочего места", path,
                        CauseText(CArchiveException::tooLarge));
        return false;
    }
    try {
        LoadFromBytes(bytes, g_serialClasses);
    } catch (const CArchiveException& e) {
        // Drops the entries read before the damaged place.
        DeleteContents();
        ReportFileError("Не удалось открыть файл рабочего места", path, CauseText(e.cause()));
        return false;
    }
    // ReadVersion1 stores through SetEntry, which marks the document modified, so the flag is
    // cleared again after loading.
    SetModifiedFlag(false);
    return true;
}

bool CWorkplaceDoc::OnSaveDocument(const std::string& path) {
    // The bytes are complete before the file system is touched, so a failure in serializing cannot
    // harm the old file.
    const std::string bytes = SaveToBytes();
    std::error_code ec;
    // No other user may steer the write; a link of ours names the file.
    bool saved = plat::CheckOwnPath(path, false, ec);
    if (saved) {
        // The replacement goes to the file behind a link; replacing the path itself would put a
        // plain file where the link was.
        const std::string target = plat::ResolveIfLink(path);
        saved = !target.empty() && plat::ReplaceFile(target, bytes, 0600, ec);
        // ReplaceFile was not called in this case and left no error, so the message below needs a
        // reason set here.
        if (target.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (!saved) {
        ReportFileError("Не удалось сохранить файл рабочего места", path, ec.message());
        return false;
    }
    SetModifiedFlag(false);
    return true;
}
