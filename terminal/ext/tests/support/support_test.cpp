// The support types: counted pointers across threads, holders, the event,
// the string and its replace-all, the two exceptions.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "ext/errors.h"
#include "ext/event.h"
#include "ext/holder.h"
#include "ext/ref_ptr.h"
#include "ext/string.h"

namespace {

// The destructor counts into an atomic outside the object, so a deletion can still be read once
// the object is gone. The atomic must outlive every object that points to it; each test declares
// it before the pointers, so it is destroyed after them.
struct Counted {
    explicit Counted(std::atomic<int>* deleted) : deleted(deleted) {}
    // Virtual, because the tests delete a Derived through a Counted pointer.
    virtual ~Counted() { deleted->fetch_add(1); }
    std::atomic<int>* deleted;
};
struct Derived : Counted {
    using Counted::Counted;
    int value = 7;
};

TEST(RefPtr, CopiesOnEightThreadsDeleteTheObjectOnce) {
    std::atomic<int> deleted{0};
    {
        ext::ref_ptr<Counted> shared(new Counted(&deleted));
        std::vector<std::thread> threads;
        // Each lambda captures its own copy of the pointer, so every thread holds one reference
        // for as long as it runs.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([shared] {
                // Each pass takes two more references, one by copy construction and one by
                // assignment to an empty pointer, and drops both at its end. Eight threads make a
                // million passes, all contending for one count.
                for (int i = 0; i < 125000; ++i) {
                    ext::ref_ptr<Counted> copy(shared);
                    ext::ref_ptr<Counted> other;
                    other = copy;
                }
            });
        // The count can be back at 1 only after the threads have ended and their captured copies
        // are gone.
        for (auto& t : threads) t.join();
        EXPECT_EQ(shared.use_count(), 1);
        EXPECT_EQ(deleted.load(), 0);
    }
    EXPECT_EQ(deleted.load(), 1);
}

TEST(RefPtr, AssignmentResetAndConversion) {
    std::atomic<int> deleted{0};
    ext::ref_ptr<Counted> a(new Counted(&deleted));
    ext::ref_ptr<Counted> b(a);
    EXPECT_EQ(a.use_count(), 2);
    auto& self = a;
    a = self;  // itself
    // Both already share the block, so the reference gained and the one dropped cancel out and the
    // count stays 2.
    a = b;     // another pointer on the same block
    EXPECT_EQ(a.use_count(), 2);
    EXPECT_EQ(deleted.load(), 0);

    // A derived object shares its block with its base pointers and is
    // deleted as itself.
    ext::ref_ptr<Derived> d(new Derived(&deleted));
    ext::ref_ptr<Counted> base(d);
    EXPECT_EQ(d.use_count(), 2);
    EXPECT_EQ(base.get(), d.get());
    // b leaves the first object, whose count falls from 2 to 1, and joins the derived one, whose
    // count rises from 2 to 3.
    b = base;
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(d.use_count(), 3);
    d.reset();
    base.reset();
    EXPECT_EQ(deleted.load(), 0);
    b.reset(new Counted(&deleted));  // the last reference of the derived one
    EXPECT_EQ(deleted.load(), 1);
    // a was the last holder of the first object, so assigning an empty pointer deletes it. The
    // object b took above lives until the test ends and isn't counted here.
    a = ext::ref_ptr<Counted>();
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_EQ(ext::ref_ptr<Counted>(static_cast<Counted*>(nullptr)).use_count(), 0);
}

// An object made with its block in one allocation: shared with its base
// pointers across threads, deleted once, as itself, by the last release
// (a base pointer's, on another thread).
TEST(RefPtr, MadeWithItsBlockIsDeletedOnceAsItself) {
    // The string member needs its own destructor run, which happens only if the object is
    // destroyed as a Named, even when the last pointer to it is a ref_ptr<Counted>.
    struct Named : Derived {
        Named(std::atomic<int>* deleted, std::string text) : Derived(deleted), name(std::move(text)) {}
        std::string name;
    };
    std::atomic<int> deleted{0};
    ext::ref_ptr<Named> made = ext::make_ref<Named>(&deleted, std::string(100, 'n'));
    EXPECT_EQ(made.use_count(), 1);
    EXPECT_EQ(made->value, 7);
    EXPECT_EQ(made->name.size(), 100u);
    ext::ref_ptr<Counted> base(made);
    EXPECT_EQ(base.get(), static_cast<Counted*>(made.get()));
    made.reset();
    // The move hands over the only remaining reference without leaving one behind in base; mutable
    // lets the body reset the captured pointer.
    std::thread([moved = std::move(base)]() mutable {
        ext::ref_ptr<Counted> copy(moved);
        // copy is now the sole owner, so the object is deleted when the lambda's body ends, before
        // join returns.
        moved.reset();
        EXPECT_EQ(copy.use_count(), 1);
    }).join();
    EXPECT_EQ(deleted.load(), 1);
}

TEST(Holder, ResetDeletesOnlyADifferentObject) {
    std::atomic<int> deleted{0};
    auto* first = new Counted(&deleted);
    ext::holder<Counted> h(first);
    // Deleting here would leave the holder with a dangling pointer to the object it was just
    // given.
    h.reset(first);
    EXPECT_EQ(deleted.load(), 0);
    h.reset(new Derived(&deleted));
    EXPECT_EQ(deleted.load(), 1);
    // release gives up ownership without deleting, so the Derived survives the empty holder and is
    // handed back below.
    Counted* kept = h.release();
    EXPECT_EQ(h.get(), nullptr);
    h.reset(kept);
    { ext::holder<Counted> gone(new Counted(&deleted)); }
    // The second deletion is that of gone at the end of its block; h still owns the Derived.
    EXPECT_EQ(deleted.load(), 2);
}

TEST(Event, SetWaitAndAClosedHandle) {
    ext::event ev;
    EXPECT_EQ(ev.wait(0), ext::wait_timeout);
    ev.set();
    EXPECT_EQ(ev.wait(0), ext::wait_object_0);
    EXPECT_EQ(ev.wait(0), ext::wait_object_0);  // manual reset: stays set
    ev.close();
    EXPECT_FALSE(ev.valid());
    EXPECT_EQ(ev.wait(0), ext::wait_failed);
    // Must fail at once like the poll above; if it blocked, the test would hang.
    EXPECT_EQ(ev.wait(-1), ext::wait_failed);
    EXPECT_THROW(ev.set(), ext::win32_exception);
    ev.close();  // nothing to close

    // An adopted event; an invalid one is refused.
    ext::event adopted(plat::Event(plat::Event::Mode::ManualReset, true));
    EXPECT_EQ(adopted.wait(0), ext::wait_object_0);
    EXPECT_THROW(ext::event(ext::handle_control::none()), ext::win32_exception);
}

TEST(String, NullTextAndReplaceAll) {
    EXPECT_TRUE(ext::basic_string<char>(static_cast<const char*>(nullptr)).empty());
    const ext::basic_string<char> s("abc");
    EXPECT_EQ(ext::basic_string<char>::Copy(s), "abc");

    // The first and third rows have replacements that contain the pattern: text just inserted is
    // not searched again, so "aaa" gives six letters and the search ends. An empty pattern leaves
    // the source as it is.
    const struct {
        const char* source;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"APPNAME=X;PORT=1;APPNAME=Y", "APPNAME=", "APPNAME=trade_",
         "APPNAME=trade_X;PORT=1;APPNAME=trade_Y"},
        {"HOST=h;PORT=1", "APPNAME=", "APPNAME=1_", "HOST=h;PORT=1"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abab", "ab", "", ""},
        {"", "x", "y", ""},
        {"text", "", "y", "text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ext::replace_all(c.source, c.pattern, c.replacement), c.expected);
    }
}

TEST(Exceptions, CodesAndTexts) {
    const ext::zv_error e(0x6004);
    EXPECT_STREQ(e.what(), "MQ:TIMEOUT");
    EXPECT_EQ(e.code(), 0x6004u);
    // Throwing or catching by value can copy an exception, so a copy has to carry both code and
    // text.
    const ext::zv_error copy(e);
    EXPECT_STREQ(copy.what(), "MQ:TIMEOUT");
    EXPECT_EQ(copy.code(), 0x6004u);

    const struct {
        std::error_code error;
        const char* text;
    } cases[] = {
        {std::error_code(ENOENT, std::generic_category()), "No such file or directory"},
        {std::error_code(12345, std::generic_category()), "Unknown error 12345"},
        {ext::win32_error(ext::kErrorHostNotFound), "No such host is known."},
        {ext::win32_error(ext::kErrorTimeout),
         "This operation returned because the timeout period expired."},
        {ext::win32_error(2), "The system cannot find the file specified."},
        {ext::win32_error(3), "The system cannot find the path specified."},
        {ext::win32_error(13), "The data is invalid."},
        {ext::win32_error(59), "An unexpected network error occurred."},
        {ext::win32_error(4242), "Unknown error 4242"},
    };
    for (const auto& c : cases) {
        const ext::win32_exception w(c.error);
        EXPECT_STREQ(w.what(), c.text);
        EXPECT_EQ(w.code(), c.error.value());
        // Comparing error codes compares the category as well as the number. ENOENT is 2, as is
        // the win32 error below it in the table, yet their texts differ, so the number alone would
        // not do.
        EXPECT_EQ(w.error(), c.error);
    }
}

}  // namespace
