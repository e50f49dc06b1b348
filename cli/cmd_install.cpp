// kest install PACKAGE FOLDER: installs one package file (a 7z archive or a package container)
// into a folder, as the update run installs a downloaded package into the staging folder.

#include <cstdio>
#include <sys/stat.h>

#include "catalogue/card_path.h"
#include "cli/cli_options.h"
#include "install/package_install.h"
#include "resources/embedded_files.h"

namespace kest::cli {
namespace {

int RunInstall(const CommonOptions&, const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kest install PACKAGE FOLDER\n");
    return kExitUsage;
  }
  const std::string& package = args[0];
  const std::string& folder = args[1];
  struct stat st {};
  if (::stat(package.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "kest install: %s is not a readable file\n", package.c_str());
    return kExitFailed;
  }
  // The start-up step: the archive library and the console tool go into the temporary folder.
  ExtractEmbeddedFiles();
  if (SevenZipDllPath().empty() || SevenZipExePath().empty()) {
    std::fprintf(stderr, "kest install: cannot write the 7-Zip files into the temporary "
                         "folder (is it full or mounted noexec?)\n");
    return kExitFailed;
  }
  // The unpacking's status lines are what this command shows.
  JobControl job;
  StreamUnpackOutput output(stdout);
  if (Status installed = Install7Z(package, folder, job, output); !installed) {
    std::fprintf(stderr, "kest install: %s was not installed into %s: %s\n", package.c_str(),
                 folder.c_str(), installed.error().message.c_str());
    return kExitFailed;
  }
  // What the update checks before a staged package goes onto the card.
  if (Status names = FitNamesToCard(folder, {}, {}); !names) {
    std::fprintf(stderr, "kest install: %s is unpacked into %s, but no card can take it: %s\n",
                 package.c_str(), folder.c_str(), names.error().message.c_str());
    return kExitFailed;
  }
  std::printf("Installed %s into %s\n", package.c_str(), folder.c_str());
  return kExitOk;
}

}  // namespace

extern const Command kInstallCommand = {
    "install",
    "install a package file (7z archive or package container) into a folder",
    "usage: kest install PACKAGE FOLDER\n"
    "\n"
    "Installs one package file as the update does with a downloaded one: a 7z archive is\n"
    "unpacked into FOLDER (made when missing); a package container has its archive members\n"
    "unpacked and its other members written into FOLDER (\"upbase.exe\" is left out).\n"
    "A package with a path that would lead out of FOLDER is refused before anything is\n"
    "written, and so is one whose headers say it needs more room than FOLDER's file system\n"
    "has; the reason is printed. A package that the update would refuse to put onto a card,\n"
    "as its names are one name there (the card ignores letter case) or names the card cannot\n"
    "hold (CON, a trailing dot, ':' ...), is unpacked, and then named as such with the reason.\n"
    "\n"
    "Exit status: 0 installed, 1 not installed or no card can take it, 2 wrong command line.\n",
    RunInstall,
};

}  // namespace kest::cli
