// CLayoutDocument: reading the layout file in the ANSI code page and
// replacing it atomically.
#include "docking/core/layout_document.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/protocol.h"
#include "plat/file.h"
#include "plat/text.h"
#include "plat/thread.h"

namespace Docking {
namespace {

// A negative value means no limit. The limit holds for the whole process, not for one document.
std::atomic<int64_t> g_fail_after{-1};

// A temporary name beside `path`, unique in this process and among processes.
std::string TempPathFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%u", static_cast<long>(plat::CurrentProcessId()),
                  counter.fetch_add(1));
    return path + suffix;
}

// Writes the bytes, honouring the test hook.
bool WriteBytes(int fd, std::string_view bytes, std::error_code& ec) {
    // With a limit of 10 and 25 bytes to write, 10 bytes really reach the file and the call then
    // fails as if the disk were full. A size equal to the limit still passes.
    const int64_t limit = g_fail_after.load();
    if (limit >= 0 && static_cast<int64_t>(bytes.size()) > limit) {
        if (!plat::WriteAll(fd, bytes.substr(0, static_cast<size_t>(limit)), ec)) return false;
        ec = std::make_error_code(std::errc::no_space_on_device);
        return false;
    }
    return plat::WriteAll(fd, bytes, ec);
}

// tinyxml2's printer writing straight into a string reserved up front (its
// own buffer grows by doubling and copying).
class StringPrinter : public tinyxml2::XMLPrinter {
  public:
    explicit StringPrinter(size_t reserve) { out_.reserve(reserve); }
    // Leaves the printer without its text, so it is called once, after printing.
    std::string Take() { return std::move(out_); }

  protected:
    void Write(const char* data, size_t size) override { out_.append(data, size); }
    void Putc(char ch) override { out_.push_back(ch); }
    void Print(const char* format, ...) override {
        char small[256];
        va_list args;
        va_start(args, format);
        // n is the length without the closing zero: 255 characters still fit in `small`, 256 take
        // the second path.
        const int n = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (n < 0) return;
        if (static_cast<size_t>(n) < sizeof small) {
            out_.append(small, static_cast<size_t>(n));
            return;
        }
        // One byte more for the zero that vsnprintf writes; the append below leaves it out.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        // The first vsnprintf used up the argument list, so it has to be started again.
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        out_.append(big.data(), static_cast<size_t>(n));
    }

  private:
    std::string out_;
};

// Character references can make text that is no UTF-8 (a surrogate, a
// value past U+10FFFF): such values are mended, so that the document
// prints as UTF-8 (and reads back as such).
void MendCharacterReferences(tinyxml2::XMLNode* top) {
    // A list of pending nodes instead of recursion, so deep nesting does not use up the call
    // stack. The order of the visits does not matter, as each node is mended by itself.
    std::vector<tinyxml2::XMLNode*> todo{top};
    while (!todo.empty()) {
        tinyxml2::XMLNode* node = todo.back();
        todo.pop_back();
        if (tinyxml2::XMLText* text = node->ToText()) {
            if (!plat::IsValidUtf8(text->Value()))
                text->SetValue(plat::ToValidUtf8(text->Value()).c_str());
            continue;
        }
        if (tinyxml2::XMLElement* e = node->ToElement()) {
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
                if (!plat::IsValidUtf8(a->Value()))
                    const_cast<tinyxml2::XMLAttribute*>(a)->SetAttribute(
                        plat::ToValidUtf8(a->Value()).c_str());
        }
        for (tinyxml2::XMLNode* child = node->FirstChild(); child; child = child->NextSibling())
            todo.push_back(child);
    }
}

}  // namespace

CLayoutDocument::CLayoutDocument(std::string path, Reporter report)
    : path_(std::move(path)), report_(std::move(report)) {}

void CLayoutDocument::Report(const std::string& line) const {
    if (report_)
        report_(line);
    else
        ProtocolMessageBox(line);
}

// Affects every later Save in the process until it is called again with a negative number.
void CLayoutDocument::FailWritesAfter(int64_t bytes) {
    g_fail_after.store(bytes);
}

// Every failure leaves the document empty. A missing file is no error and is not reported, while a
// refused path, an oversized file or a failed read is.
bool CLayoutDocument::Load() {
    doc_.Clear();
    std::error_code ec;
    if (!plat::CheckOwnPath(path_, false, ec)) {
        if (ec != std::errc::no_such_file_or_directory)
            Report("Layout file " + path_ + " was not read: " + ec.message());
        return false;
    }
    plat::FileInfo info;
    if (!plat::StatPath(path_, info, true, ec)) return false;  // missing: a first start
    if (info.stamp.size > kMaxLayoutFileBytes) {
        Report("Layout file " + path_ + " was not read: larger than " +
               std::to_string(kMaxLayoutFileBytes) + " bytes");
        return false;
    }
    std::string bytes;
    if (!plat::ReadWholeFile(path_, bytes, nullptr, ec)) {
        Report("Layout file " + path_ + " was not read: " + ec.message());
        return false;
    }
    // Checked again because the file can grow between the size query and the read.
    if (bytes.size() > static_cast<size_t>(kMaxLayoutFileBytes)) return false;
    return LoadBytes(bytes);
}

// Bytes are taken as code page 1251 when that is the ANSI code page, or when they are not valid
// UTF-8. The tree itself always holds UTF-8. On a parse error the document is left empty.
bool CLayoutDocument::LoadBytes(std::string_view bytes) {
    doc_.Clear();
    // The size before conversion; FileBytes uses it to guess how much to reserve.
    last_size_ = bytes.size();
    // Declared outside the branch because `bytes` may point into it until the parser has made its
    // own copy.
    std::string converted;
    if (plat::GetAnsiCodePage() == plat::AnsiCodePage::Cp1251 || !plat::IsValidUtf8(bytes)) {
        converted = plat::Cp1251ToUtf8(bytes);
        bytes = converted;
    }
    if (doc_.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        doc_.Clear();
        return false;
    }
    // A layout file is one element (a declaration and comments may come
    // first): text beside it and anything after it are dropped, so the
    // document always prints as a file that reads back the same.
    const tinyxml2::XMLElement* root = doc_.FirstChildElement();
    bool after_root = false;
    for (tinyxml2::XMLNode* n = doc_.FirstChild(); n;) {
        // Fetched first, since n may be deleted below.
        tinyxml2::XMLNode* next = n->NextSibling();
        if (n == root)
            after_root = true;
        else if (after_root || n->ToText())
            doc_.DeleteNode(n);
        n = next;
    }
    // The text was valid UTF-8 before parsing, so only numeric references can have spoiled it.
    // Without any "&#" the walk over the tree is spared.
    if (bytes.find("&#") != std::string_view::npos) MendCharacterReferences(&doc_);
    return true;
}

// Reserves the size last read plus an eighth and 4096 bytes: 80000 gives 94096. Only the ANSI code
// page decides the output, so a file read as 1251 merely for being invalid UTF-8 is written back
// as UTF-8.
std::string CLayoutDocument::FileBytes() const {
    StringPrinter printer(last_size_ + last_size_ / 8 + 4096);
    doc_.Print(&printer);
    std::string text = printer.Take();
    if (plat::GetAnsiCodePage() == plat::AnsiCodePage::Cp1251) return plat::Utf8ToCp1251(text);
    return text;
}

// Writes a temporary file beside the target and renames it over the target, so a failure before
// the rename leaves the old layout whole. Each failure is reported and answers false.
bool CLayoutDocument::Save() {
    const std::string bytes = FileBytes();
    std::error_code ec;
    const std::string temp = TempPathFor(path_);
    // Set only once the temporary file is ours. Until then `fail` must not remove it, because an
    // exclusive open also fails when somebody else's file has that name.
    bool made = false;
    auto fail = [&](const std::error_code& why) {
        std::error_code ignored;
        if (made) plat::RemoveFile(temp, ignored);
        Report("Layout file " + path_ + " was not saved: " + why.message());
        return false;
    };
    if (!plat::CheckOwnPath(path_, true, ec)) return fail(ec);
    plat::FileInfo info;
    // A target that does not exist yet is fine; one that exists must be a regular file, since the
    // rename would replace it.
    if (plat::StatPath(path_, info, false, ec) && info.kind != plat::FileKind::kRegular)
        return fail(std::make_error_code(std::errc::invalid_argument));
    plat::OpenFlags flags;
    flags.write = flags.create = flags.exclusive = flags.no_follow = true;
    flags.mode = 0600;
    plat::UniqueFd fd = plat::OpenFile(temp, flags, ec);
    if (!fd) return fail(ec);
    made = true;
    // The mode given at opening is reduced by the process's umask, so it is set again on the open
    // file.
    if (!plat::SetFdMode(fd.get(), 0600, ec)) return fail(ec);
    if (!WriteBytes(fd.get(), bytes, ec)) return fail(ec);
    // The contents must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (!plat::SyncFd(fd.get(), ec)) return fail(ec);
    fd.reset();
    if (!plat::RenameReplacing(temp, path_, ec)) return fail(ec);
    plat::SyncFolderOf(path_, ec);  // the new file is in place; a failed flush changes nothing
    return true;
}

const tinyxml2::XMLElement* CLayoutDocument::FindSection(const char* name) const {
    const tinyxml2::XMLElement* root = Root();
    return root ? root->FirstChildElement(name) : nullptr;
}

// Creates the root and the section when they are absent, so even a lookup can change the document.
// The element belongs to the document and is gone after the next load or RemoveSection.
tinyxml2::XMLElement* CLayoutDocument::GetSettingsNode(const char* name) {
    tinyxml2::XMLElement* root = Root();
    if (!root) {
        root = doc_.NewElement("Root");
        if (!doc_.InsertEndChild(root)) return nullptr;
    }
    if (tinyxml2::XMLElement* e = root->FirstChildElement(name)) return e;
    return root->InsertNewChildElement(name);
}

// Removes the first section of that name; an absent one is no error.
void CLayoutDocument::RemoveSection(const char* name) {
    tinyxml2::XMLElement* root = Root();
    if (!root) return;
    if (tinyxml2::XMLElement* e = root->FirstChildElement(name)) root->DeleteChild(e);
}

}  // namespace Docking
