// The protected stream of a link, one per direction: the payload bytes,
// counted over the whole life of the link, are cut into frames of
// CRC_FRAME_SIZE bytes, and after each complete frame come the digest bytes
// (SHA-1, 20) of its plaintext, unencrypted. When the link is crypting every
// payload byte goes through the direction's CFB stream, which also runs over
// the whole life of the link. Without digests the stream is the payload
// alone.
#include <algorithm>
#include <cstring>

#include "asns/conn_crypto.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterAsNs {

namespace {

constexpr const char* kCat = "conn_crypt";

}  // namespace

ZvErrCode CConnCrypto::ImportSessionKey(const void* blob, uint32_t length) {
    std::lock_guard guard(*this);
    const uint32_t state = m_state.load();
    if (m_send.cipher) CryptoProvDestroyObject(std::exchange(m_send.cipher, nullptr));
    if (m_recv.cipher) CryptoProvDestroyObject(std::exchange(m_recv.cipher, nullptr));
    ZvErrCode rc = CryptoProvImportKey(&m_send.cipher, blob, length);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Can't import encryption session key; conn_crypt 0x%p; state %s(%d)", Self(),
                 StateName(state), static_cast<int>(state));
        return rc;
    }
    rc = CryptoProvCopyContext(m_send.cipher, &m_recv.cipher);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Can't import decryption session key; conn_crypt 0x%p; state %s(%d)", Self(),
                 StateName(state), static_cast<int>(state));
    }
    return rc;
}

ZvErrCode CConnCrypto::SetupFrameChecksums() {
    std::lock_guard guard(*this);
    const uint32_t state = m_state.load();
    const auto fail = [&](const char* line, ZvErrCode rc) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, line, Self(), StateName(state),
                 static_cast<int>(state));
        return rc;
    };
    if (m_env.settings.crc_algo == 0 || m_env.settings.crc_frame_size == 0) {
        ZV_TRACE(ZvLogInfoEx, kCat,
                 "CRC service disabled; conn_crypt 0x%p; crc_algo %d; crc_frame_size %P", Self(),
                 m_env.settings.crc_algo, m_env.settings.crc_frame_size);
        return 0;
    }
    struct Step {
        CryptoProvContext** ctx;
        uint32_t* size;
        const char* create_line;
        const char* size_line;
    };
    const Step steps[] = {
        {&m_recv.checksum, &m_recv.checksum_size,
         "CRC_Recv context creating failed; conn_crypt 0x%p; state %s(%d)",
         "Getting CRC_Recv size failed; conn_crypt 0x%p; state %s(%d)"},
        {&m_send.checksum, &m_send.checksum_size,
         "CRC_Send context creating failed; conn_crypt 0x%p; state %s(%d)",
         "Getting CRC size failed; conn_crypt 0x%p; state %s(%d)"},
    };
    for (const Step& step : steps) {
        if (*step.ctx) CryptoProvDestroyObject(std::exchange(*step.ctx, nullptr));
        // Any digest name switches the digests on; they are always SHA-1.
        ZvErrCode rc = CryptoProvCreateContext(step.ctx, kCryptAlgSha, 0, 0, 0);
        if (rc != 0) return fail(step.create_line, rc);
        rc = CryptoProvGetAttribute(*step.ctx, kCryptAttrBlockSize, step.size);
        if (rc == 0 && (*step.size == 0 || *step.size > sizeof m_recv.received))
            rc = zverr::CRYPT_ERROR;
        if (rc != 0) return fail(step.size_line, rc);
    }
    return 0;
}

ZvErrCode CConnCrypto::ProtectOutgoing(IBytesWLen* buffer) {
    if (!m_send.is_protected) return 0;
    const auto failed = [&](ZvErrCode rc) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error occured during slicing data; conn_crypt 0x%p",
                 Self());
        return rc;
    };
    const uint64_t length = buffer->GetLength();
    if (m_send.checksum == nullptr) {
        if (!m_send.encrypt || length == 0) return 0;
        uint8_t* data = static_cast<uint8_t*>(buffer->GetData());
        for (uint64_t done = 0; done < length;) {
            const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, 1u << 30));
            if (ZvErrCode rc = CryptoProvEncrypt(m_send.cipher, data + done, piece))
                return failed(rc);
            done += piece;
        }
        return 0;
    }
    const uint64_t frame = m_env.settings.crc_frame_size;
    const uint64_t digest = m_send.checksum_size;
    const uint64_t frames = (m_send.frame_pos + length) / frame;
    if (frames > 0) {
        // One enlargement, then the frames move back from the last one so
        // that a digest gap follows each frame that completes here.
        if (ZvErrCode rc = buffer->Resize(length + frames * digest)) return failed(rc);
        uint8_t* data = static_cast<uint8_t*>(buffer->GetData());
        const uint64_t first_end = frame - m_send.frame_pos;  // where frame 0 completes
        uint64_t end = length;
        for (uint64_t k = frames; k-- > 0;) {
            const uint64_t start = first_end + k * frame;  // end of frame k
            // Bytes after frame k's end move by (k + 1) digests.
            std::memmove(data + start + (k + 1) * digest, data + start, end - start);
            end = start;
        }
    }
    uint8_t* data = static_cast<uint8_t*>(buffer->GetData());
    uint64_t at = 0;
    for (uint64_t left = length; left > 0;) {
        if (m_send.frame_pos == 0) {
            if (ZvErrCode rc = CryptoProvHash(m_send.checksum, nullptr, nullptr, nullptr, 0,
                                              kCryptHashRestart))
                return failed(rc);
        }
        const uint32_t c =
            static_cast<uint32_t>(std::min<uint64_t>(frame - m_send.frame_pos, left));
        ZvErrCode rc = 0;
        uint64_t step = c;
        if (m_send.frame_pos + c < frame) {
            rc = CryptoProvHash(m_send.checksum, nullptr, nullptr, data + at, c, kCryptHashAdd);
            m_send.frame_pos += c;
        } else {
            uint32_t size = static_cast<uint32_t>(digest);
            rc = CryptoProvHash(m_send.checksum, data + at + c, &size, data + at, c,
                                kCryptHashFinish);
            m_send.frame_pos = 0;
            step += digest;
        }
        if (rc == 0 && m_send.encrypt) rc = CryptoProvEncrypt(m_send.cipher, data + at, c);
        if (rc != 0) return failed(rc);
        at += step;
        left -= c;
    }
    return 0;
}

void CConnCrypto::ProcessReadyData(const void* data, uint32_t length) {
    m_recv.lock.Lock();
    ICryptoConnHandler* handler = m_handler;
    if (handler == nullptr) {
        Unlock();
        m_recv.lock.Unlock();
        return;
    }
    handler->AddRef();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    ZvErrCode error = 0;
    // The dispatcher is reached with the object lock released, not handed
    // over: a sender waiting on this object while it holds the dispatcher
    // (the other direction) never meets a receiver waiting on both. The
    // receive lock keeps the pieces in order and the work buffer ours.
    if (m_local || !m_recv.is_protected) {
        Unlock();
        handler->OnDataReceived(bytes, length, nullptr);
    } else if (CheckSessionKey() != 0) {
        Reject(false, true);
    } else {
        const uint32_t state = m_state.load();
        const int32_t change = m_change.load();
        // Hands one piece of the work buffer to the dispatcher with the
        // object lock released; a link closed or reset meanwhile stops here.
        const auto deliver = [&](uint32_t c) {
            Unlock();
            handler->OnDataReceived(m_recv.work, c, nullptr);
            Lock();
            if (m_state.load() != state || m_change.load() != change)
                return zverr::MQASNS_STATE_CHANGED;
            return ZvErrCode{0};
        };
        const uint64_t frame = m_env.settings.crc_frame_size;
        const uint32_t digest = m_recv.checksum_size;
        while (length > 0 && error == 0) {
            if (m_recv.checksum == nullptr) {
                const uint32_t c = std::min(length, kWorkBufferSize);
                std::memcpy(m_recv.work, bytes, c);
                bytes += c;
                length -= c;
                if (m_recv.decrypt) error = CryptoProvDecrypt(m_recv.cipher, m_recv.work, c);
                if (error == 0) error = deliver(c);
            } else if (m_recv.waiting) {
                // The frame position counts the digest bytes received.
                if (m_recv.frame_pos == digest) {
                    m_recv.waiting = 0;
                    m_recv.frame_pos = 0;
                    if (std::memcmp(m_recv.received, m_recv.computed, digest) != 0)
                        error = zverr::MQASNS_CRC;
                } else {
                    const uint32_t c =
                        std::min(length, digest - static_cast<uint32_t>(m_recv.frame_pos));
                    std::memcpy(m_recv.received + m_recv.frame_pos, bytes, c);
                    m_recv.frame_pos += c;
                    bytes += c;
                    length -= c;
                }
            } else {
                if (m_recv.frame_pos == 0)
                    error = CryptoProvHash(m_recv.checksum, nullptr, nullptr, nullptr, 0,
                                           kCryptHashRestart);
                if (error != 0) break;
                if (m_recv.frame_pos == frame) {
                    uint32_t size = digest;
                    error = CryptoProvHash(m_recv.checksum, m_recv.computed, &size, nullptr, 0,
                                           kCryptHashFinish);
                    m_recv.waiting = 1;
                    m_recv.frame_pos = 0;
                    continue;
                }
                const uint32_t c =
                    static_cast<uint32_t>(std::min<uint64_t>(frame - m_recv.frame_pos, length));
                std::memcpy(m_recv.work, bytes, c);
                m_recv.frame_pos += c;
                bytes += c;
                length -= c;
                if (m_recv.decrypt) error = CryptoProvDecrypt(m_recv.cipher, m_recv.work, c);
                if (error == 0)
                    error = CryptoProvHash(m_recv.checksum, nullptr, nullptr, m_recv.work, c,
                                           kCryptHashAdd);
                if (error == 0) error = deliver(c);
            }
        }
        if (error != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, error, kCat,
                     "Error occured during receiving data; conn_crypt 0x%p", Self());
            Reject(false, false);
        } else {
            Unlock();
        }
    }
    handler->Release();
    m_recv.lock.Unlock();
}

}  // namespace NS_RouterAsNs
