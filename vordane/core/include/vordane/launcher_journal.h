// CLauncherJournal: the file side of the launcher's event journal. A line
// is the local time as "%d.%m.%Y %H:%M:%S  " (two blanks) and the text.
// Each line is appended to the journal file with one write, under the
// journal's mutex, so that lines of several threads never mix; the file is
// opened per line, for appending, never through a symbolic link or into
// anything but a regular file, and made owner-only (0600) when missing. A
// file that cannot be opened or written loses the line (the caller still
// shows it) and tells standard error once, until a line is written again.
// Safe to call from any thread.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

class CLauncherJournal {
  public:
    static constexpr char kDefaultPath[] = "log/Vordane.log";

    // The local time of a line; a test gives its own.
    using Clock = std::function<std::tm()>;
    static std::tm LocalNow();

    // Set before any thread writes.
    void SetPath(std::string path) { m_path = std::move(path); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    const std::string& Path() const { return m_path; }

    // The line of `text` at the clock's time.
    std::string Format(const std::string& text) const;
    // Appends `line` and a line feed; false when the file took nothing.
    bool Append(const std::string& line);

  private:
    std::string m_path;
    Clock m_clock = &CLauncherJournal::LocalNow;
    std::mutex m_mutex;
    bool m_failing = false;  // the last append failed (told once)
};
