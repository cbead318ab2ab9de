// qk5ctl layout: inspect skin layout files and skins folders.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/base/text.h"
#include "core/config/app_settings.h"
#include "core/config/data_folder.h"
#include "core/config/ini_file.h"
#include "core/skin/skin_check.h"
#include "core/skin/skin_layout.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"

namespace qk5::cli {

namespace {

constexpr const char* kLayoutUsage =
    "usage: qk5ctl layout fields FILE SECTION KEY\n"
    "       qk5ctl layout check [SKINS_DIR] [--language en|cn]\n"
    "  fields  the seven fields of one value, as the program cuts them\n"
    "  check   every picture a complete JPEG as large as its mask, every layout file\n"
    "          text holding all its keys with whole-number places inside the window,\n"
    "          defMacro.dat readable with every macro it declares\n"
    "Exit status: 0 no problems, 1 usage, 2 a file that is missing, unreadable, too large,\n"
    "not text, cut off or otherwise damaged (each named on stderr).\n";

// For wrong arguments: the text goes to stderr with kUsage, while --help prints the same text on
// stdout and ends with kOk.
int usage() {
  std::fputs(kLayoutUsage, stderr);
  return kUsage;
}

int fieldsCommand(const Args& args) {
  // The subcommand name is still args[0], so FILE, SECTION and KEY make four words.
  if (args.size() != 4) return usage();
  const std::filesystem::path file = args[1];
  // The checks run from coarse to fine: the file exists, it can be read, its content has the shape
  // of a layout file. Each has its own message, and the lookup below runs only after all three.
  if (!ini::fileExists(file)) {
    std::fprintf(stderr, "qk5ctl: no such layout file '%s'\n", file.c_str());
    return kFileProblem;
  }
  const IniDocument doc = IniDocument::load(file);
  if (doc.failed()) {
    std::fprintf(stderr, "qk5ctl layout: %s.\n", doc.problem().c_str());
    return kFileProblem;
  }
  if (const std::string shape = doc.shapeProblem(); !shape.empty()) {
    std::fprintf(stderr, "qk5ctl layout: '%s' is not a layout file: it %s.\n", file.c_str(),
                 shape.c_str());
    return kFileProblem;
  }
  // The key is the decimal text of a number, as the program forms it.
  const int key = parseDecimal(std::string_view(args[3]));
  const std::u16string section = utf8ToUtf16(args[2]);
  // readLayoutEntry reports a malformed value through this count. It leads to a message on stderr,
  // but the fields are still printed and the exit code stays kOk.
  int malformed = 0;
  const LayoutFields fields = readLayoutEntry(doc, section, key, &malformed);
  if (malformed > 0) std::fprintf(stderr, "%s\n", utf16ToUtf8(kLayoutValueErrorMessage).c_str());
  // The program reads a missing key as seven empty fields, and so does this.
  if (!doc.hasKey(section, decimalText(key)))
    std::fprintf(stderr, "qk5ctl layout: no key %d in [%s] of '%s'; its fields are empty.\n", key,
                 args[2].c_str(), file.c_str());
  for (const std::u16string& f : fields) printOut("%s\n", utf16ToUtf8(f).c_str());
  return kOk;
}

// Settles the folder and the languages first, then runs one pass for each language chosen and
// judges the outcome once at the end.
int checkCommand(const Args& args) {
  std::filesystem::path folder;
  // Both languages are on by default, and --language works by switching the other one off: "en"
  // leaves english true and chinese false.
  bool english = true, chinese = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--language") {
      if (i + 1 >= args.size()) return usage();
      const std::string& value = args[++i];
      if (value == "en") {
        chinese = false;
      } else if (value == "cn") {
        english = false;
      } else {
        return usage();
      }
    } else if (folder.empty() && !args[i].starts_with("--")) {
      // The first word without leading dashes is the folder. A second one, or an unknown option,
      // ends in the usage text.
      folder = args[i];
    } else {
      return usage();
    }
  }
  // The program folder is resolved only when no folder was named.
  if (folder.empty()) folder = resolveProgramFolder().skinsFolder;
  std::error_code ec;
  // With the error code overload a path that cannot be examined gives false instead of throwing,
  // so it ends in the same message as a missing folder.
  if (!std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "qk5ctl: no skins folder at '%s'\n", folder.c_str());
    return kFileProblem;
  }
  // Both passes are handed this one report, so the problem list and the file count at the end
  // speak for all languages checked.
  SkinCheckReport report;
  if (english) checkSkinsFolder(folder, Language::English, report);
  if (chinese) checkSkinsFolder(folder, Language::Chinese, report);
  // The problems are listed one by one before the total, so one run shows everything that has to
  // be put right.
  for (const std::string& p : report.problems) std::fprintf(stderr, "qk5ctl: %s\n", p.c_str());
  if (!report.ok()) {
    std::fprintf(stderr, "qk5ctl: %zu problem(s) in the skins folder '%s'\n",
                 report.problems.size(), folder.c_str());
    return kFileProblem;
  }
  printOut("%s: %d files checked (%s), no problems\n", folder.c_str(), report.filesChecked,
           english && chinese ? "English and Chinese"
           : english          ? "English"
                              : "Chinese");
  return kOk;
}

}  // namespace

// Passes args on whole, name included, which is why the subcommands start reading at index 1.
int layoutCommand(const Args& args) {
  if (args.empty()) return usage();
  if (args[0] == "--help" || args[0] == "-h") {
    putOut(kLayoutUsage);
    return kOk;
  }
  if (args[0] == "fields") return fieldsCommand(args);
  if (args[0] == "check") return checkCommand(args);
  return usage();
}

}  // namespace qk5::cli
