// The exit event a parent hands the exchange: the forms of its number, the
// descriptors it may be, and looking at it without reading it.
#include "app/exit_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace exchsim {
namespace {

// Hands ExitEvent real descriptors, written as text the way a parent passes them, and checks what
// it accepts, when it counts as set and what its note says. Format makes that text from a pattern
// with one unsigned hex conversion. A usable descriptor belongs to the object made by FromText, so
// the tests do not close it; a refused one stays with the test.
std::string Format(const char* format, int fd) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(fd));
    return text;
}

// Descriptor 10, for example, is written as 000000000000000A, a, 0xa and 0XA.
TEST(ExitEvent, TheMonitorsAndTheLaunchersFormsNameAnEventLookedAtWithoutReading) {
    for (const char* format : {"%016X", "%x", "0x%x", "0X%X"}) {
        const int event = ::eventfd(0, 0);  // the object owns it from here
        // Numbers 0 to 2 are refused, as the last test shows, so the event must lie above them.
        ASSERT_GT(event, 2);
        const std::string text = Format(format, event);
        SCOPED_TRACE(text);
        const ExitEvent exit_event = ExitEvent::FromText(text.c_str());
        ASSERT_TRUE(exit_event.Usable()) << exit_event.Note();
        EXPECT_EQ(exit_event.fd(), event);
        EXPECT_TRUE(exit_event.Note().empty());
        EXPECT_NE(::fcntl(event, F_GETFD) & FD_CLOEXEC, 0);  // kept from children
        EXPECT_FALSE(exit_event.IsSet());
        const uint64_t one = 1;
        // An eventfd takes exactly eight bytes a write and adds them to its counter, which makes
        // it readable. Reading would reset the counter, hence the second look below.
        ASSERT_EQ(::write(event, &one, sizeof one), 8);
        EXPECT_TRUE(exit_event.IsSet());
        EXPECT_TRUE(exit_event.IsSet());  // not consumed
    }
}

TEST(ExitEvent, APipeIsSetOnceItsWriterIsGone) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Nothing is ever written to this pipe; closing its only write end is what sets the event.
    const ExitEvent exit_event = ExitEvent::FromText(Format("%x", p[0]).c_str());
    ASSERT_TRUE(exit_event.Usable()) << exit_event.Note();
    EXPECT_FALSE(exit_event.IsSet());
    ::close(p[1]);
    EXPECT_TRUE(exit_event.IsSet());
}

TEST(ExitEvent, AnAbsentOrUnusableOneIsOneLineSayingWhy) {
    const int file = ::open("/dev/null", O_RDONLY);
    // Duplicated and closed at once, which yields a number that names no open descriptor.
    const int closed = ::dup(file);
    ::close(closed);
    const std::string file_text = Format("%x", file), closed_text = Format("%x", closed);
    const std::string too_long(70, '3');
    // The optional keeps a variable that is not set, passed as a null pointer, apart from an empty
    // one; both must give the same note.
    const struct {
        std::optional<std::string> text;
        std::string says;
    } cases[] = {
        {std::nullopt, "VQNExitEvent is not set"},
        {"", "VQNExitEvent is not set"},
        {"1", "VQNExitEvent '1': descriptor 1 is not an event or a pipe"},
        {"0000000000000000", "descriptor 0 is not an event or a pipe"},
        {"0x2", "descriptor 2 is not an event or a pipe"},
        {file_text, "descriptor " + std::to_string(file) + " is not an event or a pipe"},
        {closed_text, "descriptor " + std::to_string(closed) + " is not an event or a pipe"},
        {"3g", "VQNExitEvent '3g' is no descriptor number"},
        {"-1", "is no descriptor number"},
        {"\n3", "VQNExitEvent '?3' is no descriptor number"},
        {too_long, "is no descriptor number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(not set)"));
        const ExitEvent exit_event = ExitEvent::FromText(c.text ? c.text->c_str() : nullptr);
        EXPECT_FALSE(exit_event.Usable());
        EXPECT_FALSE(exit_event.IsSet());
        const std::string& note = exit_event.Note();
        EXPECT_NE(note.find(c.says), std::string::npos) << note;
        EXPECT_NE(note.find("SIGTERM or SIGINT ends the exchange"), std::string::npos) << note;
        EXPECT_EQ(note.find('\n'), std::string::npos) << note;
    }
    // Also shows the refused descriptor is still open: on a closed one fcntl returns -1, and -1 &
    // FD_CLOEXEC is not 0.
    EXPECT_EQ(::fcntl(file, F_GETFD) & FD_CLOEXEC, 0);  // left as it was
    ::close(file);
}

}  // namespace
}  // namespace exchsim
