// The package check that `make demo`, `make test` and `make fuzz` run first,
// with the package manager, sudo and id replaced by stand-ins that write
// down how they were called.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/gateway_peers.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

using namespace gateway_test;

class PackageCheck : public ::testing::Test {
 protected:
  WorkDir dir;

  // Stand-ins in bin/: dpkg knows the packages of "installed", id prints
  // the uid of "uid", apt-get and sudo write their arguments into "calls".
  void StandIns(const std::string& installed, int uid, bool withSudo) {
    dir.Write("installed", installed);
    Script("dpkg",
           "while read -r p; do [ \"$p\" = \"$2\" ] && exit 0; done < ../installed; exit 1");
    Script("id", "echo " + std::to_string(uid));
    Script("apt-get", "echo \"apt-get $*\" >> ../calls");
    if (withSudo) Script("sudo", "echo sudo >> ../calls; \"$@\"");
    Script("env", "shift; \"$@\"");  // drops the DEBIAN_FRONTEND=... word
  }

  RunResult Check() {
    return RunProgram({"/bin/sh", std::string(TARNWICK_SOURCE_DIR) + "/tools/ensure-packages.sh",
                       "make demo", "cmake", "tmux", "mutt"},
                      dir.path() / "bin", "", {{"PATH", (dir.path() / "bin").string()}});
  }

 private:
  void Script(const std::string& name, const std::string& body) {
    dir.Write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    chmod((dir.path() / "bin" / name).c_str(), 0755);
  }
};

TEST_F(PackageCheck, InstallsWhatIsMissingAsRootOrThroughSudoElseSaysHow) {
  const struct {
    const char* what;
    std::string installed;
    int uid;
    bool sudo;
    int exitCode;
    std::string calls;
    std::string said;
  } cases[] = {
      {"everything there", "cmake\ntmux\nmutt\n", 1000, false, 0, "", ""},
      {"root", "cmake\n", 0, true, 0, "apt-get update -qq\napt-get install -y -qq tmux mutt\n",
       "make demo: installing tmux mutt"},
      {"a user with sudo", "tmux\n", 1000, true, 0,
       "sudo\napt-get update -qq\nsudo\napt-get install -y -qq cmake mutt\n",
       "make demo: installing cmake mutt"},
      {"a user without sudo", "", 1000, false, 1, "",
       "  apt-get update && apt-get install -y cmake tmux mutt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() / "bin");
    std::filesystem::remove(dir.path() / "calls");
    StandIns(c.installed, c.uid, c.sudo);
    const RunResult result = Check();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(dir.Read("calls"), c.calls);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

// Each make target runs the check with the packages it needs before
// anything else.
TEST(MakeTargets, RunThePackageCheckFirst) {
  if (!Installed("/usr/bin/make")) GTEST_SKIP() << "make is not installed";
  for (const char* target : {"demo", "test", "fuzz", "check"}) {
    SCOPED_TRACE(target);
    const RunResult result = RunProgram(
        {"/usr/bin/make", "-s", "-n", "--no-print-directory", target}, TARNWICK_SOURCE_DIR);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string first = result.out.substr(0, result.out.find('\n'));
    EXPECT_EQ(first.rfind(std::string("sh tools/ensure-packages.sh \"make ") + target + "\" ", 0),
              0u)
        << first;
    EXPECT_NE(first.find(" cmake "), std::string::npos) << first;
  }
}

// The demo's settings file names each key once, so that what it says is
// what the program does.
TEST(Demo, SetsEachSettingOnce) {
  WorkDir dir;
  const std::string command = "sh '" + std::string(TARNWICK_SOURCE_DIR) + "/demo/make-demo.sh' '" +
                              dir.path().string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::set<std::string> keys;
  std::istringstream lines(dir.Read("darazo3.ini"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == ';' || line.find('=') == std::string::npos) continue;
    const std::string key = line.substr(0, line.find('='));
    EXPECT_TRUE(keys.insert(key).second) << key << " is set twice";
  }
  EXPECT_EQ(keys.count("SENDMAIL"), 1u);
  EXPECT_EQ(keys.count("SMTPMAIL"), 1u);
}

}  // namespace
}  // namespace tarnwick
