// What starts qk5mouse with the mouse, checked without a running systemd or
// udev: the systemd user unit as the build configures it (systemd-analyze
// verify, its command as the program reads it) and the udev rule that pulls
// it in (its line, and that it names the mouse, the unit and the nodes the
// unit looks for).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/product.h"
#include "core/session/app_info.h"
#include "e2e/process.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

const fs::path kUnit = fs::path(QK5_PACKAGING_BUILD_DIR) / "qk5mouse.service";
const fs::path kRule = fs::path(QK5_PACKAGING_BUILD_DIR) / kUdevRuleFile;
const std::string kInstallBindir = QK5_INSTALL_BINDIR;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "Section/Key" to each value of a unit file, in order.
std::multimap<std::string, std::string> unitEntries(const std::string& text) {
  std::multimap<std::string, std::string> entries;
  std::istringstream lines(text);
  std::string line, section;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries.emplace(section + "/" + line.substr(0, eq), line.substr(eq + 1));
  }
  return entries;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One `KEY{attribute}OP"value"` of a udev rule line.
struct RuleKey {
  std::string key;  // with its {attribute}
  std::string op;
  std::string value;
  bool operator==(const RuleKey&) const = default;
};

// The keys of a rule line as udev reads them (comma-separated, values in
// double quotes); nothing when the line is not well formed.
std::optional<std::vector<RuleKey>> ruleKeys(const std::string& line) {
  std::vector<RuleKey> keys;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
  };
  skipBlanks();
  while (i < line.size()) {
    RuleKey k;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
      k.key += line[i++];
    if (i < line.size() && line[i] == '{') {
      const auto close = line.find('}', i);
      if (close == std::string::npos) return std::nullopt;
      k.key += line.substr(i, close + 1 - i);
      i = close + 1;
    }
    while (i < line.size() && std::string("=!+-:").find(line[i]) != std::string::npos)
      k.op += line[i++];
    if (k.key.empty() || i >= line.size() || line[i] != '"') return std::nullopt;
    const auto end = line.find('"', i + 1);
    if (end == std::string::npos) return std::nullopt;
    k.value = line.substr(i + 1, end - i - 1);
    i = end + 1;
    if (i < line.size() && line[i] != ',') return std::nullopt;
    keys.push_back(k);
    skipBlanks();
  }
  return keys;
}

// The rule lines of the rules file as the build fills it in (no comments, no
// blank lines).
std::vector<std::string> ruleLines() {
  std::istringstream in(readText(kRule));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

bool has(const std::vector<RuleKey>& keys, const RuleKey& k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

TEST(UserUnit, SystemdAnalyzeVerifiesItWithTheBuiltProgram) {
  if (!fs::exists("/usr/bin/systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze (package systemd) is missing";
  if (!fs::exists("/usr/lib/systemd/user/graphical-session.target"))
    GTEST_SKIP() << "no graphical-session.target on this machine";
  ASSERT_TRUE(fs::exists(kUnit)) << kUnit;
  // A copy that runs the program of this build: verify checks that the
  // command exists and is executable.
  test::TempFolder dir;
  std::string text = readText(kUnit);
  const std::string installed = kInstallBindir + "/qk5mouse ";
  const auto at = text.find("ExecStart=" + installed);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at + 10, installed.size(), std::string(QK5_BIN_DIR) + "/qk5mouse ");
  const fs::path copy = dir.write("qk5mouse.service", text);
  fs::create_directory(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  const auto r = test::runProgram(
      {"/usr/bin/systemd-analyze", "--user", "verify", "--man=no", copy.string()},
      {{"XDG_RUNTIME_DIR", (dir / "runtime").string()}, {"HOME", dir.path().string()}},
      dir / "verify");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Unknown keys and values it cannot parse are only warned about.
  EXPECT_EQ(r.out + r.err, "");
}

TEST(UserUnit, RunsTheInstalledProgramStartingHidden) {
  const auto entries = unitEntries(readText(kUnit));
  ASSERT_EQ(entries.count("Service/ExecStart"), 1u);
  const std::vector<std::string> argv = words(entries.find("Service/ExecStart")->second);
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], kInstallBindir + "/qk5mouse");
  std::vector<const char*> args;
  for (const std::string& a : argv) args.push_back(a.c_str());
  EXPECT_TRUE(startHiddenSwitch(static_cast<int>(args.size()), args.data()))
      << "the program does not read `" << entries.find("Service/ExecStart")->second
      << "` as its start-hidden switch";
}

TEST(UdevRule, IsOneWellFormedLineForTheMouseThatPullsInTheUnit) {
  const auto lines = ruleLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto keys = ruleKeys(lines[0]);
  ASSERT_TRUE(keys) << "not a well-formed rule line: " << lines[0];
  char vendor[8], product[8];
  std::snprintf(vendor, sizeof vendor, "%04x", kMouseVendorId);
  std::snprintf(product, sizeof product, "%04x", kMouseProductId);
  // The mouse's HID nodes, by the ids the program looks for.
  EXPECT_TRUE(has(*keys, {"SUBSYSTEM", "==", "hidraw"}));
  EXPECT_TRUE(has(*keys, {"ATTRS{idVendor}", "==", vendor}));
  EXPECT_TRUE(has(*keys, {"ATTRS{idProduct}", "==", product}));
  // Access for the seat's user, and that user's service manager starts the
  // unit (the systemd tag makes the node a device unit there).
  EXPECT_TRUE(has(*keys, {"TAG", "+=", "uaccess"}));
  EXPECT_TRUE(has(*keys, {"TAG", "+=", "systemd"}));
  EXPECT_TRUE(has(*keys, {"ENV{SYSTEMD_USER_WANTS}", "+=", kUnit.filename().string()}));
}

TEST(UdevRule, NamesTheNodesTheUnitLooksFor) {
  const auto keys = ruleKeys(ruleLines().at(0));
  ASSERT_TRUE(keys);
  auto link = std::find_if(keys->begin(), keys->end(),
                           [](const RuleKey& k) { return k.key == "SYMLINK" && k.op == "+="; });
  ASSERT_NE(link, keys->end()) << "the rule names no link";
  const auto entries = unitEntries(readText(kUnit));
  ASSERT_EQ(entries.count("Unit/ConditionPathExistsGlob"), 1u);
  const std::string glob = entries.find("Unit/ConditionPathExistsGlob")->second;
  // The link of hidraw node 3 as udev makes it (%n: the kernel number).
  std::string made = link->value;
  const auto n = made.find("%n");
  ASSERT_NE(n, std::string::npos) << "one link for several nodes: " << made;
  made.replace(n, 2, "3");
  EXPECT_EQ(::fnmatch(glob.c_str(), ("/dev/" + made).c_str(), FNM_PATHNAME), 0)
      << "/dev/" << made << " does not match " << glob;
  EXPECT_NE(::fnmatch(glob.c_str(), "/dev/hidraw3", FNM_PATHNAME), 0);
}

}  // namespace
}  // namespace qk5
