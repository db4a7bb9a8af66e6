// Update packages installed into a program folder: only a signed zip
// archive of plain relative files replaces anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/res_string.h"
#include "testing/test_key.h"
#include "vordane/launcher_controller.h"
#include "vordane/package_install.h"
#include "vordane_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// Entries "name=text"; a name starting with "@" is stored as a link.
const char kZipScript[] =
    "import sys,zipfile\n"
    "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
    "for e in sys.argv[2:]:\n"
    "    n,t=e.split('=',1)\n"
    "    i=zipfile.ZipInfo(n.lstrip('@')); i.create_system=3\n"
    "    i.external_attr=(0o120777 if n[0]=='@' else 0o100644)<<16\n"
    "    z.writestr(i,t)\n"
    "z.close()\n";

// A test gets a program folder "prog" with two old files, the public key in key.pem and the script
// that builds archives. Package() makes and signs an archive, the test passes it to
// InstallSignedPackage, and ExpectUnchanged() compares the folder with what SetUp() wrote. The
// scratch folder is the parent of "prog", so an entry that climbs out with "../" would show up
// there.
class PackageInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // Creates "prog" on the way to "prog/bin"; both must exist before the files are written.
        std::filesystem::create_directories(Target() + "/bin");
        zvtest::WriteFile(Target() + "/a.txt", "old a");
        zvtest::WriteFile(Target() + "/bin/b.txt", "old b");
        zvtest::WriteFile(Key(), m_key.PublicPem());
        zvtest::WriteFile(m_dir.Path("zip.py"), kZipScript);
    }

    std::string Target() const { return m_dir.Path("prog"); }
    std::string Key() const { return m_dir.Path("key.pem"); }

    // A package named `name` of the entries, signed unless told.
    std::string Package(const std::string& name, const std::vector<std::string>& entries,
                        bool sign = true) {
        const std::string path = m_dir.Path(name);
        // The script sees the archive's path as sys.argv[1] and the entries from sys.argv[2] on.
        // It splits an entry at its first "=", so "a.txt=new a" becomes a file a.txt holding "new
        // a".
        std::vector<std::string> argv{"/usr/bin/python3", m_dir.Path("zip.py"), path};
        argv.insert(argv.end(), entries.begin(), entries.end());
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(zvtest::RunProgram(argv), 0);
        // The signature is made from the bare file name and the finished archive's bytes, so it
        // has to follow the script's run. It lies beside the package as "<path>.sig".
        if (sign) zvtest::WriteFile(path + ".sig", m_key.SignPackage(name, zvtest::ReadFile(path)));
        return path;
    }

    void ExpectUnchanged() const {
        EXPECT_EQ(zvtest::ReadFile(Target() + "/a.txt"), "old a");
        EXPECT_EQ(zvtest::ReadFile(Target() + "/bin/b.txt"), "old b");
        // rfind(prefix, 0) looks at position 0 alone, so this asks whether a name starts with
        // ".install-". Just the top level of the folder is searched.
        for (const auto& e : std::filesystem::directory_iterator(Target()))
            EXPECT_EQ(e.path().filename().string().rfind(".install-", 0), std::string::npos);
    }

    zvtest::ScratchDir m_dir;
    basetest::TestKey m_key;
};

TEST_F(PackageInstall, SignedPackageReplacesItsFiles) {
    // The name ends in .msi, but the content is a zip archive. The folder bin/c does not exist
    // yet, so the installation has to create it.
    const std::string p = Package("Upd_1.msi", {"a.txt=new a", "bin/b.txt=new b", "bin/c/d.txt=d"});
    std::string why;
    ASSERT_EQ(InstallSignedPackage(p, Key(), Target(), why), PackageInstallResult::kInstalled)
        << why;
    EXPECT_EQ(zvtest::ReadFile(Target() + "/a.txt"), "new a");
    EXPECT_EQ(zvtest::ReadFile(Target() + "/bin/b.txt"), "new b");
    EXPECT_EQ(zvtest::ReadFile(Target() + "/bin/c/d.txt"), "d");
    for (const auto& e : std::filesystem::directory_iterator(Target()))
        EXPECT_EQ(e.path().filename().string().rfind(".install-", 0), std::string::npos);
}

TEST_F(PackageInstall, RefusedPackagesChangeNothing) {
    std::string why;
    EXPECT_EQ(InstallSignedPackage(m_dir.Path("none.msi"), Key(), Target(), why),
              PackageInstallResult::kNotFound);

    // No .sig file is written for this one.
    const std::string unsigned_ = Package("U.msi", {"a.txt=x"}, false);
    EXPECT_EQ(InstallSignedPackage(unsigned_, Key(), Target(), why), PackageInstallResult::kRefused);

    const std::string altered = Package("A.msi", {"a.txt=x"});
    // The signature stays in place but was made for the archive without these four bytes.
    zvtest::WriteFile(altered, zvtest::ReadFile(altered) + "tail");
    EXPECT_EQ(InstallSignedPackage(altered, Key(), Target(), why), PackageInstallResult::kRefused);

    // Signed, but with an entry that is no plain relative file: the good
    // entries before it are not installed either.
    const std::vector<std::vector<std::string>> bad = {
        {"a.txt=x", "../x=escape"}, {"a.txt=x", "/etc/x=abs"}, {"a.txt=x", "bin/./b.txt=x"},
        {"a.txt=x", "@bin/link=/etc/passwd"}, {"a.txt=x", "a.txt=twice"}};
    // The packages get names of their own, B0.msi to B4.msi, and the name goes into the signature.
    for (size_t i = 0; i < bad.size(); ++i) {
        // Without this, a reason left by an earlier refusal would satisfy the check below.
        why.clear();
        const std::string p = Package("B" + std::to_string(i) + ".msi", bad[i]);
        EXPECT_EQ(InstallSignedPackage(p, Key(), Target(), why), PackageInstallResult::kRefused)
            << bad[i][1];
        EXPECT_FALSE(why.empty());
    }
    // Seen from "prog", the entry "../x" means this path.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("x")));
    // One look at the end covers the refusals above, since a change made by an earlier package
    // would still be there.
    ExpectUnchanged();
}

TEST(LauncherInstall, MissingPackageIsJournalledAndTheLauncherEndsWith0) {
    // The expected journal line is Russian text, so this table has to be set before the message is
    // made.
    SetResourceModule(&VordaneRussianTable);
    zvtest::ScratchDir dir;
    const std::string file = dir.Path("VALMO_Update_x64.msi");
    CLauncherController c({"Vordane", "-i", file});
    ASSERT_TRUE(c.InstallRequested());
    struct Lines : ILauncherNotify {
        std::vector<std::string> lines;
        // The text after the line's time.
        void Journal(const std::string& line) override { lines.push_back(line.substr(21)); }
        void StateChanged() override {}
        void CloseLauncher(uint32_t) override {}
    } notify;
    c.SetNotify(&notify);
    EXPECT_EQ(c.InstallPackage(), 0);
    // Comparing the whole list also catches a second line; the path appears as it was given after
    // "-i".
    EXPECT_EQ(notify.lines, std::vector<std::string>{"Файл " + file + " не найден"});
}

}  // namespace
