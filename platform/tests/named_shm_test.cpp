/*
 * Checks shared memory that processes find by name: who may open it, which names and sizes are
 * valid, and what happens to an object whose holders are gone. A name lives until it is unlinked,
 * apart from the views mapped through it, so the tests follow the two separately. Names include
 * the process id, and a second process is forked where a holder has to die.
 */
#include "plat/named_shm.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using plat::NamedSharedMemory;

// The process id keeps test runs at the same time from meeting on one name.
std::string UniqueName(const char* what) {
    return "/zvplat_test_" + std::string(what) + "_" + std::to_string(::getpid());
}

TEST(NamedSharedMemory, CreatedOwnerOnlyAndFoundByName) {
    const std::string name = UniqueName("find");
    std::error_code ec;
    NamedSharedMemory a = NamedSharedMemory::Create(name, 8192, ec);
    ASSERT_TRUE(a) << ec.message();
    struct stat st {};
    // Linux shows these objects as files under /dev/shm, so mode and size can be checked without
    // the class under test.
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 8192);

    NamedSharedMemory b = NamedSharedMemory::Open(name, 8192, ec);
    ASSERT_TRUE(b) << ec.message();
    // Writes the last byte of the 8192, which shows that both views cover the full size and share
    // the same memory.
    static_cast<char*>(a.data())[8191] = 'x';
    EXPECT_EQ(static_cast<char*>(b.data())[8191], 'x');
    EXPECT_EQ(static_cast<char*>(b.data())[0], 0);

    // Size 0: the object's own.
    {
        NamedSharedMemory c = NamedSharedMemory::Open(name, 0, ec);
        ASSERT_TRUE(c) << ec.message();
        EXPECT_EQ(c.size(), 8192u);
        // a and b still hold the object, so c is not alone.
        EXPECT_FALSE(c.SoleHolder());
    }
    // Only the exact size is mapped.
    EXPECT_FALSE(NamedSharedMemory::Open(name, 4096, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // A live holder's name is not taken over.
    EXPECT_FALSE(NamedSharedMemory::Create(name, 8192, ec));
    EXPECT_EQ(ec, std::errc::file_exists);

    a.Unlink();
    // Unlinking takes away only the name: new opens fail, while b goes on reading the same memory.
    EXPECT_FALSE(NamedSharedMemory::Open(name, 8192, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(static_cast<char*>(b.data())[8191], 'x');  // views stay valid
}

TEST(NamedSharedMemory, BadNamesAndSizesAreRefused) {
    std::error_code ec;
    // Refused are an empty name, a lone slash, a missing leading slash, a second slash, and one
    // slash followed by 255 letters, 256 characters in all.
    for (const std::string& name : {std::string(), std::string("/"), std::string("no_slash"),
                                    std::string("/a/b"), "/" + std::string(255, 'n')}) {
        EXPECT_FALSE(NamedSharedMemory::Create(name, 4096, ec)) << name;
        EXPECT_EQ(ec, std::errc::invalid_argument) << name;
    }
    EXPECT_FALSE(NamedSharedMemory::Create(UniqueName("zero"), 0, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST(NamedSharedMemory, AnObjectLeftByADeadProcessIsMadeAnew) {
    // Made before the fork, so parent and child use the same name; calling UniqueName in the child
    // would give another process id.
    const std::string name = UniqueName("stale");
    const pid_t child = ::fork();
    if (child == 0) {
        std::error_code ec;
        NamedSharedMemory m = NamedSharedMemory::Create(name, 4096, ec);
        // Fills the object with a non-zero pattern, so that old contents would show up in the
        // parent's check for zero.
        if (m) std::memset(m.data(), 0x5A, 4096);
        ::_exit(m ? 0 : 1);  // ends without removing the name
    }
    int status = 0;
    // The child must be gone before the parent goes on, since a live holder would keep the name in
    // use.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::error_code ec;
    // Nobody holds it: as good as gone for a peer.
    EXPECT_FALSE(NamedSharedMemory::Open(name, 0, ec));
    // The file still exists at this point, yet the answer is the same as for a name never created,
    // so a peer has just one case to handle.
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    NamedSharedMemory m = NamedSharedMemory::Create(name, 4096, ec);
    ASSERT_TRUE(m) << ec.message();
    // Byte 100 would still be 0x5A if Create had reused the child's object.
    EXPECT_EQ(static_cast<unsigned char*>(m.data())[100], 0);  // a new, zeroed object
    m.Unlink();
}

TEST(NamedSharedMemory, AbandonedViewsStayMapped) {
    const std::string name = UniqueName("abandon");
    std::error_code ec;
    NamedSharedMemory m = NamedSharedMemory::Create(name, 4096, ec);
    ASSERT_TRUE(m);
    m.Unlink();
    // Abandon hands the mapping to the caller and leaves m empty, so the destructor no longer
    // unmaps it. The test has to do so itself, with the size it asked for.
    auto* view = static_cast<int*>(m.Abandon());
    EXPECT_FALSE(m);
    view[10] = 7;  // still backed
    EXPECT_EQ(view[10], 7);
    ::munmap(view, 4096);
}

}  // namespace
