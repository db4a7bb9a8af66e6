/*
 * Writes and reads a compact binary stream of numbers, texts and objects, low byte first. Classes
 * and objects share one running index: a class is spelled out by name and schema at its first
 * object, and later objects of it refer back by index. ReadObject rebuilds the same numbering in
 * m_loaded, so both sides must take indexes in the same order. Failures in reading are thrown as
 * CArchiveException.
 */
#include "base/serial_archive.h"

#include <cstring>

#include "plat/text.h"

namespace {

constexpr uint16_t kNullTag = 0;
// This value also has the class flag set, so a reader must test for it before testing kClassTag.
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000;
// A class name read from a file is shorter than this.
constexpr uint16_t kMaxClassName = 64;

}  // namespace

void CSerialClassRegistry::Register(const CSerialClass& cls) {
    // A class of the same name takes the place of the known one, so names stay unique. The
    // registry keeps the address, and the class must outlive it.
    for (const CSerialClass*& known : m_classes) {
        if (std::strcmp(known->name, cls.name) == 0) {
            known = &cls;
            return;
        }
    }
    m_classes.push_back(&cls);
}

const CSerialClass* CSerialClassRegistry::Find(std::string_view name) const {
    for (const CSerialClass* cls : m_classes)
        if (name == cls->name) return cls;
    return nullptr;
}

CArchiveException::CArchiveException(Cause cause, const std::string& what)
    : std::runtime_error(what), m_cause(cause) {}

CArchive::CArchive() : m_mode(store) {}

CArchive::CArchive(std::string_view bytes, const CSerialClassRegistry& classes)
    : m_mode(load), m_in(bytes), m_classes(&classes) {}

// --- writing -------------------------------------------------------------

void CArchive::WriteUInt16(uint16_t v) {
    m_out.push_back(static_cast<char>(v & 0xFF));
    m_out.push_back(static_cast<char>(v >> 8));
}

void CArchive::WriteUInt32(uint32_t v) {
    WriteUInt16(static_cast<uint16_t>(v & 0xFFFF));
    WriteUInt16(static_cast<uint16_t>(v >> 16));
}

void CArchive::WriteUInt64(uint64_t v) {
    WriteUInt32(static_cast<uint32_t>(v & 0xFFFFFFFF));
    WriteUInt32(static_cast<uint32_t>(v >> 32));
}

void CArchive::WriteCount(uint64_t count) {
    // 0xFFFF announces a longer form, so a count of 65535 cannot use the short one: it goes out as
    // FF FF, then FF FF 00 00.
    if (count < 0xFFFF) {
        WriteUInt16(static_cast<uint16_t>(count));
        return;
    }
    WriteUInt16(0xFFFF);
    if (count < 0xFFFFFFFF) {
        WriteUInt32(static_cast<uint32_t>(count));
        return;
    }
    WriteUInt32(0xFFFFFFFF);
    WriteUInt64(count);
}

void CArchive::WriteString(std::string_view text) {
    const uint64_t length = text.size();
    // A length of 254 takes one byte, and 255 goes as FF, then FF 00.
    if (length < 0xFF) {
        m_out.push_back(static_cast<char>(length));
    } else {
        m_out.push_back(static_cast<char>(0xFF));
        // The limit is 0xFFFE, not 0xFFFF as in WriteCount, because ReadStringLength takes 0xFFFE
        // here as the mark of a wide text. A length of 65534 therefore goes on to the four-byte
        // form.
        if (length < 0xFFFE) {
            WriteUInt16(static_cast<uint16_t>(length));
        } else {
            WriteUInt16(0xFFFF);
            if (length < 0xFFFFFFFF) {
                WriteUInt32(static_cast<uint32_t>(length));
            } else {
                WriteUInt32(0xFFFFFFFF);
                WriteUInt64(length);
            }
        }
    }
    m_out.append(text);
}

void CArchive::WriteObject(const CSerialObject* object) {
    if (!object) {
        WriteUInt16(kNullTag);
        return;
    }
    const CSerialClass& cls = object->GetSerialClass();
    uint32_t class_index = 0;
    // Classes are matched by address, so each must be described by one lasting CSerialClass. Index
    // 0 stands for a class not yet written.
    for (const auto& [written, index] : m_written)
        if (written == &cls) class_index = index;
    if (class_index == 0) {
        WriteUInt16(kNewClassTag);
        WriteUInt16(cls.schema);
        const size_t name_length = std::strlen(cls.name);
        WriteUInt16(static_cast<uint16_t>(name_length));
        m_out.append(cls.name, name_length);
        // For a stream that starts with a new class, the class has index 1 and its first object
        // index 2; a second object of that class is written with the tag 0x8001 and takes index 3.
        m_written.emplace_back(&cls, m_next_index++);
    } else if (class_index < kBigObjectTag) {
        WriteUInt16(static_cast<uint16_t>(kClassTag | class_index));
    } else {
        WriteUInt16(kBigObjectTag);
        WriteUInt32(kBigClassTag | class_index);
    }
    // The object's own index: never written again, as no object is.
    ++m_next_index;
    // Serialize works in both directions and so is not const; the cast relies on it not changing
    // the object while storing. The object's index is already taken here, so objects nested in it
    // get later ones.
    const_cast<CSerialObject*>(object)->Serialize(*this);
}

// --- reading -------------------------------------------------------------

void CArchive::Need(uint64_t bytes, const char* what) const {
    if (bytes > Remaining())
        throw CArchiveException(CArchiveException::endOfFile,
                                std::string("the file ends inside ") + what);
}

uint8_t CArchive::ReadUInt8() {
    Need(1, "a value");
    return static_cast<uint8_t>(m_in[m_pos++]);
}

uint16_t CArchive::ReadUInt16() {
    Need(2, "a value");
    const auto lo = static_cast<uint8_t>(m_in[m_pos]);
    const auto hi = static_cast<uint8_t>(m_in[m_pos + 1]);
    m_pos += 2;
    return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t CArchive::ReadUInt32() {
    Need(4, "a value");
    // The halves are read in separate statements, because the operands of one expression may be
    // evaluated in either order.
    const uint32_t lo = ReadUInt16();
    return lo | (static_cast<uint32_t>(ReadUInt16()) << 16);
}

uint64_t CArchive::ReadUInt64() {
    Need(8, "a value");
    const uint64_t lo = ReadUInt32();
    return lo | (static_cast<uint64_t>(ReadUInt32()) << 32);
}

uint64_t CArchive::ReadCount() {
    uint64_t count = ReadUInt16();
    if (count == 0xFFFF) {
        count = ReadUInt32();
        // The widest form is reached through both marks: FF FF, then FF FF FF FF, then eight
        // bytes.
        if (count == 0xFFFFFFFF) count = ReadUInt64();
    }
    // Every counted item takes at least a byte.
    Need(count, "a counted list");
    return count;
}

uint64_t CArchive::ReadStringLength(bool& wide) {
    // Undoes the length part of WriteString and also accepts a wide text, which WriteString does
    // not produce. FF FE FF 05 means five UTF-16 units: after the mark the length starts again
    // with a single byte.
    wide = false;
    uint64_t length = ReadUInt8();
    if (length < 0xFF) return length;
    length = ReadUInt16();
    if (length == 0xFFFE) {
        wide = true;
        length = ReadUInt8();
        if (length < 0xFF) return length;
        length = ReadUInt16();
    }
    if (length < 0xFFFF) return length;
    length = ReadUInt32();
    if (length < 0xFFFFFFFF) return length;
    return ReadUInt64();
}

std::string CArchive::ReadString() {
    bool wide = false;
    const uint64_t length = ReadStringLength(wide);
    if (!wide) {
        Need(length, "a text");
        std::string text(m_in.substr(m_pos, length));
        m_pos += length;
        return text;
    }
    // Dividing what remains keeps the test right for huge lengths, where twice the length would
    // wrap around. It also comes before the text is allocated.
    if (length > Remaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile, "the file ends inside a wide text");
    std::u16string text(length, u'\0');
    for (char16_t& c : text) c = ReadUInt16();
    return plat::Utf16ToAnsi(text);
}

const CSerialClass* CArchive::ReadNewClass() {
    const uint16_t schema = ReadUInt16();
    const uint16_t name_length = ReadUInt16();
    if (name_length >= kMaxClassName)
        throw CArchiveException(CArchiveException::badClass, "a class name too long");
    Need(name_length, "a class name");
    // The name is a view into the input, not a copy, so the exception texts below build their own
    // strings.
    const std::string_view name = m_in.substr(m_pos, name_length);
    m_pos += name_length;
    const CSerialClass* cls = m_classes ? m_classes->Find(name) : nullptr;
    // A registered class without a create function is refused like an unknown one.
    if (!cls || !cls->create)
        throw CArchiveException(CArchiveException::badClass,
                                "an unknown class \"" + std::string(name) + "\"");
    if (cls->schema != schema)
        throw CArchiveException(
            CArchiveException::badSchema,
            "class " + std::string(name) + " of schema " + std::to_string(schema));
    // The class takes its index before the object that follows it, as in WriteObject.
    m_loaded.push_back(Loaded{cls, nullptr});
    return cls;
}

void CArchive::Charge(uint64_t weight) {
    // The totals run over the whole archive, so many small objects reach the limit as surely as
    // one large one.
    m_objects_made += 1;
    m_bytes_made += weight;
    if (m_objects_made > kMaxLoadObjects || m_bytes_made > kMaxLoadBytes)
        throw CArchiveException(CArchiveException::tooLarge,
                                "the file holds more objects than a workplace has");
}

std::unique_ptr<CSerialObject> CArchive::ReadObject() {
    // Gives the caller an object of its own, or null for the null tag. A tag names a new class, a
    // class already met, or an object already read: with one class and one object loaded, 0x8001
    // makes another object of the class, and 0x0002 gives a copy of the object.
    const uint16_t tag = ReadUInt16();
    if (tag == kNullTag) return nullptr;
    const CSerialClass* cls = nullptr;
    if (tag == kNewClassTag) {
        cls = ReadNewClass();
    } else {
        // An object's index, or the class flag and a class's index.
        uint32_t ref = tag;
        if (tag == kBigObjectTag)
            ref = ReadUInt32();
        else if (tag & kClassTag)
            ref = kBigClassTag | (tag & ~kClassTag);
        // Short and long tags have been brought to one form by now: the top bit tells class from
        // object, and the rest is an index counted from 1.
        const uint32_t index = ref & ~kBigClassTag;
        const Loaded* entry =
            index != 0 && index <= m_loaded.size() ? &m_loaded[index - 1] : nullptr;
        if (!(ref & kBigClassTag)) {
            // An entry has no object when it belongs to a class or to an object still being read,
            // so an object cannot refer to itself or to one that encloses it.
            if (!entry || !entry->object)
                throw CArchiveException(
                    CArchiveException::badIndex,
                    "object index " + std::to_string(index) + " names no object");
            // As much as the same object written out again would take.
            Charge(2 * entry->weight);
            // Each reference yields a separate copy; changing one does not change the others or
            // the entry.
            return entry->object->Clone();
        }
        if (!entry || !entry->cls)
            throw CArchiveException(CArchiveException::badIndex,
                                    "class index " + std::to_string(index) + " names no class");
        cls = entry->cls;
    }
    // The object's index is taken before its fields are read.
    m_loaded.push_back(Loaded{});
    // The position is kept, not a reference, since reading the fields may add entries to m_loaded
    // and move the existing ones.
    const size_t slot = m_loaded.size() - 1;
    std::unique_ptr<CSerialObject> object = cls->create();
    object->Serialize(*this);
    // What the object takes written out, so that the file written again
    // from what was read costs the same; charged for the object and the
    // copy kept for references to it.
    CArchive written;
    object->Serialize(written);
    const uint64_t weight = written.Bytes().size() + kObjectOverhead;
    Charge(2 * weight);
    m_loaded[slot].weight = weight;
    // The entry is filled only once the object is complete and charged, and it holds a copy
    // because the original goes to the caller.
    m_loaded[slot].object = object->Clone();
    return object;
}
