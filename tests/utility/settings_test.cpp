// The settings file: the profile rules of the reader, FormShow with the file of
// the current directory whatever its name, and a file that is never written.
#include "fake_nald.h"
#include "reflasher_harness.h"
#include "scratch_dir.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

namespace {

using testing_support::InDirectory;
using testing_support::ReflasherRun;
using testing_support::ScratchDir;

// ---------------------------------------------------------------------------
// The profile rules

struct ProfileCase {
  const char *what;
  std::string file; // nullptr-like: "<none>" for no file at all
  const char *section;
  const char *key;
  const char *defaultValue;
  std::string expected;
};

// Cases print by name in test listings and failures.
void PrintTo(const ProfileCase &c, std::ostream *out) {
  *out << c.what;
}

class ProfileRules : public ::testing::TestWithParam<ProfileCase> {};

// Each case gets its own directory, so no case sees another's settings.
TEST_P(ProfileRules, ReadString) {
  ScratchDir dir;
  // Without a file the reader gets a path to nothing, which must give the default.
  if (GetParam().file != "<none>")
    dir.write("FTPUPG.ini", GetParam().file);
  // The path is absolute, so the result does not depend on the current directory.
  const TIniFile ini((dir.path() / "FTPUPG.ini").string());
  EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, GetParam().defaultValue).str(),
            GetParam().expected);
}

// 3000 characters, more than the 2047 a value is cut to; the exact case also ends without a line
// break.
const std::string kLong(3000, 'v');

INSTANTIATE_TEST_SUITE_P(
    Windows, ProfileRules,
    ::testing::Values(
        ProfileCase{"no file", "<none>", "Data", "IP", "192.168.1.225", "192.168.1.225"},
        ProfileCase{"the default one blank is kept", "<none>", "Data", "Path", " ", " "},
        ProfileCase{"no section", "[Other]\r\nIP=1.2.3.4\r\n", "Data", "IP", "dflt", "dflt"},
        ProfileCase{"no key", "[Data]\r\nVer=x\r\n", "Data", "IP", "dflt", "dflt"},
        ProfileCase{"a plain value", "[Data]\r\nIP=10.0.0.1\r\n", "Data", "IP", "d", "10.0.0.1"},
        ProfileCase{"names in any case", "[data]\r\nip=10.0.0.2\r\n", "Data", "IP", "d",
                    "10.0.0.2"},
        ProfileCase{"names in upper case", "[DATA]\r\nVER=V2\r\n", "Data", "Ver", "d", "V2"},
        ProfileCase{"blanks around names and value", "  [ Data ]  \n\t IP \t=  10.0.0.3 \t\n",
                    "Data", "IP", "d", "10.0.0.3"},
        ProfileCase{"double quotes", "[Data]\nPath=\" C:\\fw.bin \"\n", "Data", "Path", "d",
                    " C:\\fw.bin "},
        ProfileCase{"single quotes", "[Data]\nVer='Ver. 2'\n", "Data", "Ver", "d", "Ver. 2"},
        ProfileCase{"quotes that do not match", "[Data]\nVer='Ver. 2\"\n", "Data", "Ver", "d",
                    "'Ver. 2\""},
        ProfileCase{"one quote only", "[Data]\nVer=\"\n", "Data", "Ver", "d", "\""},
        ProfileCase{"an empty value is not the default", "[Data]\r\nIP=\r\n", "Data", "IP",
                    "192.168.1.225", ""},
        ProfileCase{"blanks only are an empty value", "[Data]\r\nIP=   \r\n", "Data", "IP", "d",
                    ""},
        ProfileCase{"after the first equals sign", "[Data]\nPath=a=b\n", "Data", "Path", "d",
                    "a=b"},
        ProfileCase{"cut to 2047 characters", "[Data]\nPath=" + kLong + "\n", "Data", "Path", "d",
                    kLong.substr(0, 2047)},
        ProfileCase{"exactly 2047 characters", "[Data]\nPath=" + kLong.substr(0, 2047), "Data",
                    "Path", "d", kLong.substr(0, 2047)},
        ProfileCase{"the first of repeated keys", "[Data]\nIP=first\nIP=second\n", "Data", "IP",
                    "d", "first"},
        ProfileCase{"a repeated section", "[Data]\nVer=v\n[Other]\nIP=o\n[Data]\nIP=second\n",
                    "Data", "IP", "d", "second"},
        ProfileCase{"a key of another section", "[Other]\nIP=o\n[Data]\nVer=v\n", "Data", "IP", "d",
                    "d"},
        ProfileCase{"comments", "[Data]\n;IP=commented\nIP=real\n", "Data", "IP", "d", "real"},
        ProfileCase{"lines without equals sign", "[Data]\nIP\nnonsense\nVer=v\n", "Data", "IP", "d",
                    "d"},
        ProfileCase{"line breaks CR only", "[Data]\rIP=cr\rVer=v\r", "Data", "IP", "d", "cr"},
        ProfileCase{"no line break at the end", "[Data]\nIP=last", "Data", "IP", "d", "last"},
        ProfileCase{"a byte order mark", "\xEF\xBB\xBF[Data]\nIP=bom\n", "Data", "IP", "d", "bom"},
        ProfileCase{"single-byte text as it is", "[Data]\nVer=Vers\xE4o 1\n", "Data", "Ver", "d",
                    "Vers\xE4o 1"}),
    [](const ::testing::TestParamInfo<ProfileCase> &info) {
      // Test names allow only letters, digits and underscores, so "no file" becomes "no_file".
      std::string name = info.param.what;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

// ---------------------------------------------------------------------------
// FormShow

struct Shown {
  std::string ip, firmwarePath, version;
};

// Runs the utility in `dir` and returns what FormShow put into the window.
Shown runIn(const std::filesystem::path &dir, const std::function<void()> &edit = nullptr) {
  // Each run starts from a reset fake library.
  fake_nald::Reset();
  Shown shown;
  // A fresh ReflasherRun per call, so its arp script and PATH change last only for this run.
  ReflasherRun program;
  // The step runs once the loop has started, after FormShow has filled the window. The values are
  // taken before edit can change them, and Close then ends the program, as run requires.
  program.run(dir, [&] {
    shown = Shown{Form1->leIP->Text.get().str(), TForm1TestAccess::FirmwarePath(*Form1).str(),
                  Form1->lbVer->Caption.get().str()};
    if (edit)
      edit();
    Form1->Close();
  });
  return shown;
}

struct SettingsCase {
  const char *what;
  std::string file;
  std::string ip, firmwarePath, version;
};

// Cases print by name in test listings and failures.
void PrintTo(const SettingsCase &c, std::ostream *out) {
  *out << c.what;
}

class FormShowReads : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(FormShowReads, TheSettingsOfTheCurrentDirectory) {
  ScratchDir dir;
  // A note file is present so that its absence cannot add a box to the start.
  dir.write("note1.txt", "notes\r\n");
  if (GetParam().file != "<none>")
    dir.write("FTPUPG.ini", GetParam().file);
  const Shown shown = runIn(dir.path());
  EXPECT_EQ(shown.ip, GetParam().ip);
  EXPECT_EQ(shown.firmwarePath, GetParam().firmwarePath);
  EXPECT_EQ(shown.version, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormShowReads,
    ::testing::Values(
        SettingsCase{"all three", "[Data]\r\nIP=10.1.1.1\r\nPath=/fw/hx300.bin\r\nVer=Ver. 2.0\r\n",
                     "10.1.1.1", "/fw/hx300.bin", "Ver. 2.0"},
        SettingsCase{"no file", "<none>", "192.168.1.225", " ", "Ver. 1.3.2"},
        SettingsCase{"names in lower case", "[data]\nip=10.1.1.2\npath=p\nver=v\n", "10.1.1.2", "p",
                     "v"},
        SettingsCase{"an empty IP", "[Data]\nIP=\n", "", " ", "Ver. 1.3.2"},
        SettingsCase{"quotes and blanks", "[Data]\nIP= \"10.1.1.3\" \nVer=  'Ver. 3'  \n",
                     "10.1.1.3", " ", "Ver. 3"},
        SettingsCase{"an address that is no address", "[Data]\nIP=not an address\n",
                     "not an address", " ", "Ver. 1.3.2"}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) {
      std::string name = info.param.what;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST(FormShow, ReadsTheFileOfADirectoryWithALongName) {
  ScratchDir scratch;
  std::filesystem::path dir = scratch.path();
  // Adds the 28-character name until the path is over 300 characters, so the current directory has
  // a long absolute name.
  while (dir.string().size() <= 300)
    dir /= "a-directory-with-a-long-name";
  std::filesystem::create_directories(dir);
  // Guards the premise of the test: a short path would pass without showing anything.
  ASSERT_GT(dir.string().size(), 120u);
  {
    // The temporary streams close at the end of each statement, so both files are complete before
    // the program starts.
    std::ofstream(dir / "FTPUPG.ini") << "[Data]\nIP=10.9.9.9\nVer=long\n";
    std::ofstream(dir / "note1.txt") << "notes\n";
  }
  const Shown shown = runIn(dir);
  EXPECT_EQ(shown.ip, "10.9.9.9");
  EXPECT_EQ(shown.version, "long");
  // SettingsPath is called with the long directory current, and must give its full path plus the
  // file name, not a shortened one.
  InDirectory inDir(dir);
  EXPECT_EQ(SettingsPath().str(), (dir / "FTPUPG.ini").string());
}

TEST(FormShow, NeverWritesTheSettingsFile) {
  ScratchDir dir;
  const std::string contents = "[Data]\r\nIP=10.1.1.1\r\nPath=fw.bin\r\n";
  dir.write("FTPUPG.ini", contents);
  dir.write("note1.txt", "notes\r\n");
  ::chmod((dir.path() / "FTPUPG.ini").c_str(), 0444);
  struct stat before {};
  // The file is read-only, and its size and modification time to the nanosecond are taken before
  // the run. A rewrite with the same bytes would therefore show, as well as a changed one.
  ASSERT_EQ(::stat((dir.path() / "FTPUPG.ini").c_str(), &before), 0);

  runIn(dir.path(), [] {
    // Runs before Close, so a program that saved the address on closing would write 10.2.2.2.
    Form1->leIP->Text = "10.2.2.2"; // the user types another address
  });

  struct stat after {};
  ASSERT_EQ(::stat((dir.path() / "FTPUPG.ini").c_str(), &after), 0);
  EXPECT_EQ(dir.read("FTPUPG.ini"), contents);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_size, before.st_size);
}

TEST(FormShow, ARemovedCurrentDirectoryGivesTheDefaultsNotAnotherFile) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "gone";
  std::filesystem::create_directories(dir);
  InDirectory inDir(dir);
  // The directory is removed while it is current. InDirectory's restore at the end ignores errors,
  // and the scratch directory is removed after it.
  std::filesystem::remove(dir);
  // With no current directory to name, the path stays relative as ./FTPUPG.ini, which names no
  // existing file, so reading gives the default.
  EXPECT_EQ(SettingsPath().str(), "./FTPUPG.ini");
  EXPECT_EQ(TIniFile(SettingsPath()).ReadString("Data", "IP", "default").str(), "default");
}

TEST(SettingsPath, AtTheRootNamesTheFileInTheRoot) {
  // A child process makes the scratch directory its root (in a user namespace of
  // its own) and reads the settings from there.
  ScratchDir root;
  root.write("FTPUPG.ini", "[Data]\nIP=10.0.0.99\n");
  // The root is changed in a child process so the test process keeps its own root.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A new user namespace gives the child the right to call chroot without being root. Exit code
    // 2 marks a setup failure, kept apart from 1 for a wrong result.
    if (unshare(CLONE_NEWUSER) != 0 || chroot(root.path().c_str()) != 0 || chdir("/") != 0)
      _exit(2);
    const AnsiString path = SettingsPath();
    const AnsiString ip = TIniFile(path).ReadString("Data", "IP", "default");
    // At the root, the current directory "/" and a separator give "//FTPUPG.ini", which still
    // names the root's file.
    _exit(path == "//FTPUPG.ini" && ip == "10.0.0.99" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A child that could not change its root makes the case unrunnable, so it is skipped rather than
  // failed.
  if (WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "this system lets no process change its root";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the path is \"//FTPUPG.ini\" and names the root's file";
}

} // namespace
