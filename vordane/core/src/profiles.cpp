/*
 * Turns the launcher profiles into archive bytes and back. One function handles both directions,
 * so the order of the fields, a count followed by name and text pairs, is kept in a single place.
 */
#include "vordane/profiles.h"

#include <new>

#include "base/serial_archive.h"

void SerializeProfiles(CArchive& ar, LauncherProfiles& profiles) {
    if (ar.IsStoring()) {
        ar.WriteInt32(static_cast<int32_t>(profiles.size()));
        for (const auto& [name, text] : profiles) {
            ar.WriteString(name);
            ar.WriteString(text);
        }
        return;
    }
    profiles.clear();
    // The count is checked before the loop relies on it: with 10 bytes left, at most 5 pairs are
    // possible.
    const int32_t count = ar.ReadInt32();
    // Each pair takes at least its two one-byte length prefixes.
    if (count < 0 || static_cast<uint64_t>(count) > ar.Remaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile,
                                "the profile count exceeds the archive");
    for (int32_t i = 0; i < count; ++i) {
        std::string name = ar.ReadString();
        std::string text = ar.ReadString();
        profiles.emplace(std::move(name), std::move(text));
    }
}

bool LoadProfileArchive(std::string_view bytes, LauncherProfiles& out) {
    static const CSerialClassRegistry kNoClasses;
    try {
        CArchive ar(bytes, kNoClasses);
        SerializeProfiles(ar, out);
        return true;
    } catch (const CArchiveException&) {
    } catch (const std::bad_alloc&) {
    }
    // Reading may have stopped halfway, so the pairs already added are removed.
    out.clear();
    return false;
}

std::string StoreProfileArchive(const LauncherProfiles& profiles) {
    CArchive ar;
    // The cast is needed because loading changes the profiles; the storing branch only reads them.
    SerializeProfiles(ar, const_cast<LauncherProfiles&>(profiles));
    return ar.Bytes();
}
