// The archive of the serializable records the terminal keeps in files (the
// workplace file): little-endian values, counts, texts and object
// references, written into or read from bytes in memory.
//
//   count      2 bytes below 0xFFFF; else 0xFFFF and 4 bytes below
//              0xFFFFFFFF; else 0xFFFF, 0xFFFFFFFF and 8 bytes
//   text       a length prefix and that many 8-bit characters (the ANSI code
//              page, plat/text.h): 1 byte below 255; else 0xFF and 2 bytes
//              below 0xFFFE; else 0xFF, 0xFFFF and 4 bytes below 0xFFFFFFFF;
//              else 0xFF, 0xFFFF, 0xFFFFFFFF and 8 bytes. Read also as a wide
//              text: 0xFF, 0xFFFE, then a length prefix counting UTF-16
//              characters, converted to the ANSI code page
//   object     2 bytes 0: none. A class written first: 0xFFFF, the class's
//              schema (2 bytes), its name's length (2 bytes) and name, then the
//              object's fields. A class written before: 0x8000 | its index,
//              then the fields. An object written before: its index. Indexes
//              count from 1 over every new class and every new object in the
//              order they occur; an index of 0x7FFF or more is 0x7FFF and 4
//              bytes (0x80000000 | index for a class).
//
// Reading trusts nothing: a count or length beyond the bytes left, a value
// cut short, an unknown class, a class of another schema and an index that
// names nothing each throw CArchiveException, and nothing is read past the
// end. A reference to an object read before gives a copy of it, so every
// reader owns what it gets; each object made or copied counts against the
// archive's budget (kMaxLoadObjects objects, kMaxLoadBytes bytes, an object
// weighing what it takes written and kObjectOverhead more), so a file of
// 2-byte references cannot make memory grow with the square of its size:
// beyond the budget the read throws CArchiveException(tooLarge). One thread
// per archive.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CArchive;
class CSerialObject;

// A serializable class: its name in files, its schema, and how an object of
// it is made when a file names it (null: the class is never made from a
// file; naming it there is a bad class).
struct CSerialClass {
    const char* name;
    uint16_t schema;
    std::unique_ptr<CSerialObject> (*create)();
};

class CSerialObject {
  public:
    virtual ~CSerialObject() = default;
    virtual const CSerialClass& GetSerialClass() const = 0;
    virtual void Serialize(CArchive& ar) = 0;
    virtual std::unique_ptr<CSerialObject> Clone() const = 0;
};

// The classes a file may name, by name.
class CSerialClassRegistry {
  public:
    CSerialClassRegistry() = default;
    CSerialClassRegistry(std::initializer_list<const CSerialClass*> classes) : m_classes(classes) {}
    // A class of the same name replaces the one registered.
    void Register(const CSerialClass& cls);
    const CSerialClass* Find(std::string_view name) const;

  private:
    std::vector<const CSerialClass*> m_classes;
};

class CArchiveException : public std::runtime_error {
  public:
    // The causes, numbered as the framework numbers them.
    enum Cause : int {
        genericException = 1,
        endOfFile = 3,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        tooLarge = 100,  // ours: the file asks for more objects or bytes than the budget
    };
    CArchiveException(Cause cause, const std::string& what);
    Cause cause() const noexcept { return m_cause; }

  private:
    Cause m_cause;
};

class CArchive {
  public:
    enum Mode { load, store };

    static constexpr uint64_t kMaxLoadObjects = 1u << 16;
    static constexpr uint64_t kMaxLoadBytes = 8u << 20;
    static constexpr uint64_t kObjectOverhead = 64;

    // An archive that writes into its own bytes.
    CArchive();
    // An archive that reads `bytes` (which outlive it), making objects of
    // the classes of `classes`.
    CArchive(std::string_view bytes, const CSerialClassRegistry& classes);

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    // What a storing archive has written.
    const std::string& Bytes() const { return m_out; }
    // What a loading archive has still to read.
    size_t Remaining() const { return m_in.size() - m_pos; }

    void WriteUInt16(uint16_t v);
    void WriteUInt32(uint32_t v);
    void WriteInt32(int32_t v) { WriteUInt32(static_cast<uint32_t>(v)); }
    void WriteUInt64(uint64_t v);
    void WriteCount(uint64_t count);
    void WriteString(std::string_view text);
    // Null writes the no-object tag.
    void WriteObject(const CSerialObject* object);

    uint8_t ReadUInt8();
    uint16_t ReadUInt16();
    uint32_t ReadUInt32();
    int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
    uint64_t ReadUInt64();
    // A count no larger than the bytes left.
    uint64_t ReadCount();
    std::string ReadString();
    // Null for the no-object tag.
    std::unique_ptr<CSerialObject> ReadObject();

  private:
    void Need(uint64_t bytes, const char* what) const;
    uint64_t ReadStringLength(bool& wide);
    const CSerialClass* ReadNewClass();
    // Counts one more object of `weight` bytes; throws beyond the budget.
    void Charge(uint64_t weight);

    // One entry of the index map: a class, or an object kept as a copy for
    // references to it.
    struct Loaded {
        const CSerialClass* cls = nullptr;
        std::unique_ptr<CSerialObject> object;
        uint64_t weight = 0;
    };

    Mode m_mode;
    std::string m_out;
    std::string_view m_in;
    size_t m_pos = 0;
    const CSerialClassRegistry* m_classes = nullptr;
    // Writing: the classes written so far with their indexes, and the next
    // index. Reading: index - 1 into m_loaded.
    std::vector<std::pair<const CSerialClass*, uint32_t>> m_written;
    uint32_t m_next_index = 1;
    std::vector<Loaded> m_loaded;
    uint64_t m_objects_made = 0;
    uint64_t m_bytes_made = 0;
};
