#include "log/log_line.h"

#include <cstring>

namespace NS_ZvSysLog {

namespace {

// (2^63 - 1) / 1,000,000: the largest tick count whose product with a
// million still fits into 63 bits when the frequency is 1.
constexpr uint64_t kChunkLimit = 9'223'372'036'854u;

void Digits(char* out, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

const char* SeverityWord(uint32_t severity) {
    switch (severity) {
        case 1:
            return "warning";
        case 2:
            return "error";
        case 3:
            return "fatal";
        default:
            return "";
    }
}

void MarkCut(char* end) {
    std::memcpy(end - 4, kCutMark, sizeof kCutMark);
}

CounterScale CounterScale::For(uint64_t frequency) {
    CounterScale scale;
    scale.frequency = frequency;
    if (frequency != 0) {
        scale.chunk_ticks = kChunkLimit / frequency * frequency;
        scale.chunk_micros = scale.chunk_ticks * 1'000'000u / frequency;
    }
    return scale;
}

uint64_t CounterScale::Micros(uint64_t ticks) const {
    if (frequency == 0) return 0;
    if (chunk_ticks == 0) return ticks / frequency * 1'000'000u;  // beyond any real counter
    return ticks / chunk_ticks * chunk_micros + ticks % chunk_ticks * 1'000'000u / frequency;
}

int WriteDateTime(char* out, size_t room, const ZvTIME& t, bool milliseconds) {
    const int length = milliseconds ? 23 : 19;
    if (room <= static_cast<size_t>(length)) return -1;
    Digits(out, t.year, 4);
    out[4] = '-';
    Digits(out + 5, t.month, 2);
    out[7] = '-';
    Digits(out + 8, t.day, 2);
    out[10] = ' ';
    Digits(out + 11, t.hour, 2);
    out[13] = ':';
    Digits(out + 14, t.minute, 2);
    out[16] = ':';
    Digits(out + 17, t.second, 2);
    if (milliseconds) {
        out[19] = '.';
        Digits(out + 20, t.millisecond, 3);
    }
    out[length] = '\0';
    return length;
}

int WriteTimeOfDay(char* out, size_t room, const ZvTIME& t) {
    if (room <= 12) return -1;
    Digits(out, t.hour, 2);
    out[2] = ':';
    Digits(out + 3, t.minute, 2);
    out[5] = ':';
    Digits(out + 6, t.second, 2);
    out[8] = '.';
    Digits(out + 9, t.millisecond, 3);
    out[12] = '\0';
    return 12;
}

int WriteCounter(char* out, size_t room, uint64_t value, int digits) {
    uint64_t limit = 1;
    for (int i = 0; i < digits && limit <= UINT64_MAX / 10; ++i) limit *= 10;
    if (digits < 20 && value >= limit) return 0;
    if (room <= static_cast<size_t>(digits)) return -1;
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out[digits] = '\0';
    return digits;
}

size_t CThreadIdTexts::Append(char* out, size_t room, uint32_t thread_id) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_texts.find(thread_id);
    if (it != m_texts.end()) {
        if (it->second.length >= room) return 0;
        std::memcpy(out, it->second.text, it->second.length + 1u);
        return it->second.length;
    }
    Text text;
    std::memcpy(text.text, ";TID ", 5);
    char digits[10];
    int count = 0;
    uint32_t value = thread_id;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i) text.text[5 + i] = digits[count - 1 - i];
    text.length = static_cast<uint8_t>(5 + count);
    text.text[text.length] = '\0';
    if (text.length >= room) return 0;
    std::memcpy(out, text.text, text.length + 1u);
    if (m_texts.size() > 25) m_texts.clear();
    m_texts.emplace(thread_id, text);
    return text.length;
}

}  // namespace NS_ZvSysLog
