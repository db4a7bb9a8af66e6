/*
 * Answers authentication requests between two named nodes from a text config of users. LoadConfig
 * checks the file and hands its text to ParseConfig, which fills a Config; HandleRequest then only
 * reads that Config. For a request it looks up the acceptor, decrypts the inner block with the
 * acceptor's password to learn the initiator, makes one session key and wraps it in two tokens,
 * one per side. A failed step ends in Refuse, so an Answer carries either a result code with an
 * empty body or the composed reply.
 */
#include "asns_sim.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "plat/file.h"

namespace asns_sim {
namespace {

using namespace NS_RouterAsNs::handshake;

// Strips '\r' as well as blanks, so a config with CRLF line ends parses the same. A string of
// blanks only becomes empty.
std::string Trim(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. `out` is written
// only on success.
bool ParseNumber(const std::string& text, uint32_t& out) {
    if (text.empty()) return false;
    // strtoul reports overflow only through errno and never clears it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Takes the answer by value, so names already filled in stay in the refusal while the body is
// dropped.
Answer Refuse(Answer a, uint32_t code) {
    a.result = code;
    a.body.clear();
    return a;
}

// The pointer refers into `config.users`, so it is valid only while that entry exists; null means
// no such user.
const UserRecord* Find(const Config& config, const std::string& name) {
    auto it = config.users.find(name);
    return it == config.users.end() ? nullptr : &it->second;
}

}  // namespace

// `out` is reset first and filled line by line, so after a failure it may hold part of the config.
bool ParseConfig(const std::string& text, Config& out, std::string& error) {
    out = Config{};
    std::string section;
    size_t pos = 0, line_no = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        // Without a final newline `end` is the text's size, so `pos` passes it and the loop stops
        // after this line.
        pos = end + 1;
        ++line_no;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                error = "line " + std::to_string(line_no) + ": section without ']'";
                return false;
            }
            section = Trim(line.substr(1, line.size() - 2));
            // The section line alone creates the user: "[USER:N1]" adds "N1" with no keys read
            // yet. A repeated section continues the same record.
            if (section.rfind("USER:", 0) == 0) out.users[section.substr(5)];
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "PASSWORD=a=b" gives
        // "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(line_no) + ": no '='";
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (section == "ASNS") {
            if (key == "SERVICE") out.service = value;
            if (key == "PASSWORD") out.password = value;
            continue;
        }
        // Keys of other sections are skipped, though their lines still need an '='.
        if (section.rfind("USER:", 0) != 0) continue;
        UserRecord& user = out.users[section.substr(5)];
        uint32_t n = 0;
        if (key == "PASSWORD") {
            user.password = value;
        } else if (key == "NODES") {
            user.nodes = value;
        } else if (key == "TRUSTED" || key == "REFUSE") {
            if (!ParseNumber(value, n)) {
                error = "line " + std::to_string(line_no) + ": " + key + " is not a number";
                return false;
            }
            if (key == "TRUSTED")
                user.trusted = n != 0;
            else
                user.refuse = n;
        }
    }
    if (out.service.empty()) {
        error = "empty SERVICE";
        return false;
    }
    return true;
}

bool LoadConfig(const std::string& path, Config& out, std::string& error) {
    std::error_code ec;
    plat::OpenFlags flags;
    // Opening a FIFO for reading could block until a writer comes; non-blocking lets the kind
    // check below reject it instead.
    flags.no_follow = true;
    flags.non_blocking = true;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd.valid()) {
        error = "cannot open " + path + ": " + ec.message();
        return false;
    }
    plat::FileInfo info;
    // Looks at the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (!plat::StatFd(fd.get(), info, ec)) {
        error = "cannot look at " + path + ": " + ec.message();
        return false;
    }
    if (info.kind != plat::FileKind::kRegular) {
        error = path + " is not a regular file";
        return false;
    }
    // The mask keeps the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0.
    if (info.uid != static_cast<uint32_t>(geteuid()) || (info.mode & 077) != 0) {
        error = path + " must belong to this user and be readable by its owner only (0600)";
        return false;
    }
    std::string text;
    if (!plat::ReadAll(fd.get(), text, ec)) {
        error = "cannot read " + path + ": " + ec.message();
        return false;
    }
    return ParseConfig(text, out, error);
}

Answer HandleRequest(const Config& config, const uint8_t* body, size_t size) {
    Answer a;
    AuthRequest request;
    if (ParseAuthRequest(body, size, request) != 0 || request.version > kAuthRequestVersion)
        return Refuse(a, zverr::ASNS_BAD_AUTHREQUEST);
    if (request.algorithm != kLinkCryptAlgorithm) return Refuse(a, zverr::ASNS_CRYPT_ALGO);
    if (request.mode != kLinkCryptMode) return Refuse(a, zverr::ASNS_CRYPT_MODE);
    a.acceptor = request.acceptor_name;

    const UserRecord* acceptor = Find(config, request.acceptor_name);
    if (!acceptor || acceptor->password.empty()) return Refuse(a, zverr::ASNS_ACCEPTOR_UNKNOWN);
    // Only the acceptor codes count here; a REFUSE with an initiator code takes effect when the
    // same user is the initiator.
    if (acceptor->refuse == zverr::ASNS_ACCEPTOR_UNKNOWN ||
        acceptor->refuse == zverr::ASNS_ACCEPTOR_BAD)
        return Refuse(a, acceptor->refuse);

    // The acceptor's stream: the inner block, then its token, one stream.
    CryptContext acceptor_stream;
    if (OpenAuthStream(acceptor->password, request.acceptor_random, acceptor_stream) != 0)
        return Refuse(a, zverr::ASNS_INTERNAL);
    Bytes inner_bytes = request.encrypted_inner;
    AuthInnerBlock inner;
    // A block that doesn't decrypt or parse is put down to the acceptor, since its password opened
    // the stream. The stream has now moved past the block, and the token below must be encrypted
    // from that position.
    if (acceptor_stream.Decrypt(inner_bytes) != 0 ||
        ParseInnerBlock(inner_bytes.data(), inner_bytes.size(), inner) != 0)
        return Refuse(a, zverr::ASNS_ACCEPTOR_BAD);
    a.initiator = inner.initiator_name;
    if (inner.initiator_version >= kProtocolVersionLimit)
        return Refuse(a, zverr::ASNS_PROTOCOL_VERSION_MISMATCH);

    const UserRecord* initiator = Find(config, inner.initiator_name);
    if (!initiator || initiator->password.empty()) return Refuse(a, zverr::ASNS_INITIATOR_UNKNOWN);
    if (initiator->refuse == zverr::ASNS_INITIATOR_UNKNOWN ||
        initiator->refuse == zverr::ASNS_INITIATOR_BAD)
        return Refuse(a, initiator->refuse);

    CryptContext session;
    Bytes blob;
    // Both tokens carry this same blob, which is how the two sides come to share a key; the answer
    // also keeps its key and vector for the caller.
    if (MakeSessionKey(session) != 0 || session.Export(blob) != 0 ||
        BlobKeyAndVector(blob, a.session_key, a.session_vector) != 0)
        return Refuse(a, zverr::ASNS_INTERNAL);

    AcceptorToken for_acceptor;
    for_acceptor.initiator_name = inner.initiator_name;
    for_acceptor.time_mark = inner.time_mark;
    for_acceptor.key_blob = blob;
    for_acceptor.trust = initiator->trusted ? "" : kUntrustedMark;
    Bytes acceptor_token;
    if (ComposeAcceptorToken(for_acceptor, acceptor_token) != 0 ||
        acceptor_stream.Encrypt(acceptor_token) != 0)
        return Refuse(a, zverr::ASNS_INTERNAL);

    InitiatorToken for_initiator;
    // The lower of the two versions, so the initiator never gets a token newer than it announced.
    for_initiator.version = std::min(kTokenVersion, inner.initiator_version);
    for_initiator.acceptor_name = request.acceptor_name;
    for_initiator.initiator_random = inner.initiator_random;
    for_initiator.key_blob = blob;
    for_initiator.time_mark = inner.time_mark;
    for_initiator.node_list = initiator->nodes;
    Bytes initiator_token;
    CryptContext initiator_stream;
    // Encrypted under the initiator's own password and random value, in a stream separate from the
    // acceptor's.
    if (ComposeInitiatorToken(for_initiator, initiator_token) != 0 ||
        OpenAuthStream(initiator->password, inner.initiator_random, initiator_stream) != 0 ||
        initiator_stream.Encrypt(initiator_token) != 0)
        return Refuse(a, zverr::ASNS_INTERNAL);

    if (ComposeAuthReply(initiator_token, acceptor_token, a.body) != 0)
        return Refuse(a, zverr::ASNS_INTERNAL);
    return a;
}

}  // namespace asns_sim
