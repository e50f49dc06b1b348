/*
 * Builds a demo update catalogue on disk. MakeDemoCatalogue writes the car kind packages, the
 * product packages and the custom files, then writes one catalogue.json that names them; Pack7z
 * makes every archive by running 7za. MakeCarKindPackage lays out CarDB/<path>/<version> in a
 * WorkFolder beside the archive and fills it with WriteDataFile's seeded pseudo-random data, so
 * within one build the same inputs give the same bytes. Product packages and the firmware
 * container are staged in one WorkFolder, which is removed when MakeDemoCatalogue returns.
 * MakeDemoCard writes a separate folder of loose files for a few of the same kinds and versions.
 */
#include "tools/update-server/demo_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/text.h"
#include "tools/update-server/json_document.h"

namespace kest::demo {
namespace {

namespace fs = std::filesystem;

// These are the first ten kinds that DemoCarKinds hands out, in this order; later indexes get
// generated names. Honda and Toyota sit under ASIA, which gives their packages a nested path.
const DemoCarKind kNamedKinds[] = {
    {"Audi", "AUDI"},        {"BMW", "BMW"},          {"Citroën", "CITROEN"},
    {"Ford", "FORD"},        {"Honda", "ASIA/HONDA"}, {"Mercedes-Benz", "BENZ"},
    {"Peugeot", "PEUGEOT"},  {"Toyota", "ASIA/TOYOTA"}, {"Volkswagen", "VW"},
    {"Volvo", "VOLVO"},
};

// Makes the folder and any missing parents. A folder that already exists is not an error; a
// failure carries the system error code and its message.
Status MakeFolders(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return Error{ec.value(), "cannot make " + path + ": " + ec.message()};
  return Ok();
}

// `bytes` bytes: a text line naming the content, then pseudo-random filler (xorshift) that no
// compression can squeeze, so the package is as large as asked; or, `compressible`, records
// of 64 bytes (a random number, a field of small values, one of 256 fixed rows) that LZMA2
// brings to about a quarter.
Status WriteDataFile(const std::string& path, const std::string& first_line, uint64_t bytes,
                     uint64_t seed, bool compressible = false) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The first line is cut to `bytes`, so a size smaller than the line still gives exactly `bytes`
  // bytes; the filler starts where the line ends.
  std::string head = first_line.substr(0, static_cast<size_t>(bytes));
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  // Mixes the seed into the xorshift state. The added constant means seed 0 does not start at the
  // all-zero state, which xorshift would never leave.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  // Compressible mode only: 256 rows of 48 random bytes are drawn once. Every record copies one of
  // them, so the same 48-byte runs recur across the file for LZMA2 to find.
  std::string rows(compressible ? 256 * 48 : 0, '\0');
  for (size_t i = 0; i + 8 <= rows.size(); i += 8) {
    const uint64_t v = next();
    std::memcpy(&rows[i], &v, 8);
  }
  // One reusable block of at most 1 MiB, rounded up to whole 64-byte records. For example, bytes
  // 100 gives a block of 128, of which only the needed part is written.
  std::string block(static_cast<size_t>(std::min<uint64_t>(1 << 20, (bytes + 63) / 64 * 64)),
                    '\0');
  // The loop also stops as soon as the stream fails; that failure is reported after close.
  for (uint64_t done = head.size(); done < bytes && out;) {
    for (size_t i = 0; i + 64 <= block.size(); i += 64) {
      uint64_t words[8] = {next(), next(), next(), next(), next(), next(), next(), next()};
      if (compressible) {
        // Keeps each byte of the second word within 0x30..0x3F, which makes up the record's field
        // of small values.
        words[1] = (words[1] & 0x0F0F0F0F0F0F0F0Full) | 0x3030303030303030ull;
        // The record's first 16 bytes are one full random word and the restricted one; the low
        // byte of the third word picks which of the 256 rows follows.
        std::memcpy(&block[i], words, 16);
        std::memcpy(&block[i + 16], &rows[(words[2] & 0xFF) * 48], 48);
      } else {
        std::memcpy(&block[i], words, 64);
      }
    }
    // The last pass writes only what is left, so the file is exactly `bytes` long even when the
    // block is larger.
    uint64_t n = std::min<uint64_t>(block.size(), bytes - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  out.close();
  if (!out) return Error{errno, "cannot write " + path};
  return Ok();
}

// Replaces any existing file with `text` as it is; a failure on open or on write shows as a failed
// stream after close.
Status WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Error{errno, "cannot write " + path};
  return Ok();
}

// Uses the p7zip install path when an executable is there, and otherwise the bare name "7za".
std::string SevenZa() { return ::access("/usr/lib/p7zip/7za", X_OK) == 0 ? "/usr/lib/p7zip/7za"
                                                                         : "7za"; }

// A fresh work folder of its own, removed with the object.
class WorkFolder final {
 public:
  // mkdtemp replaces XXXXXX with a unique suffix and creates the folder. On failure path_ stays
  // empty, and every caller checks for that before using it.
  explicit WorkFolder(const std::string& inside) {
    std::string pattern = inside + "/.work-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // Removes the whole tree and ignores errors, so a build that returns early still leaves no
  // staging files behind.
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Not copyable, so exactly one object owns the folder and removes it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Seed for WriteDataFile built from three strings joined with "|". Within one build the same kind,
// version and code always give the same data, and the separator keeps ("ab","c") apart from
// ("a","bc").
uint64_t Seed(const std::string& a, const std::string& b, const std::string& c) {
  return std::hash<std::string>{}(a + "|" + b + "|" + c);
}

// Gives the archive's path relative to the catalogue: the kind path in lower case with slashes
// turned into underscores. For example, "ASIA/HONDA", "V9.10" and "en" give
// "packages/asia_honda_V9.10_en.7z".
std::string PackageName(const std::string& kind_path, const std::string& version,
                        const std::string& code) {
  std::string name = ToLowerAscii(kind_path);
  for (char& ch : name) {
    if (ch == '/' || ch == '\\') ch = '_';
  }
  return "packages/" + name + "_" + version + "_" + code + ".7z";
}

// One entry of a "versions" array in catalogue.json.
Json::Value Version(const std::string& version, const std::string& publish,
                    const std::string& file) {
  Json::Value v(Json::objectValue);
  v["version"] = version;
  v["publishTime"] = publish;
  v["file"] = file;
  return v;
}

// A product item's package: sys/<name>/version.txt and sys/<name>/<name>.bin.
Status MakeProductPackage(const std::string& archive, const std::string& work,
                          const std::string& name, const std::string& version) {
  // Each name and version gets its own staging folder under `work`, so several product packages
  // can share one work folder without clashing.
  std::string src = work + "/src-" + name + "-" + version;
  std::string sys = src + "/sys/" + name;
  if (Status s = MakeFolders(sys); !s) return s;
  if (Status s = WriteText(sys + "/version.txt", name + " " + version + "\n"); !s) return s;
  if (Status s = WriteDataFile(sys + "/" + name + ".bin", name + " program\n", 4096,
                               Seed(name, version, "bin"));
      !s) {
    return s;
  }
  // Packing the sys folder by its absolute path stores it as "sys", so the archive holds
  // sys/<name>/... at its top.
  return Pack7z(archive, {src + "/sys"});
}

// The firmware item as a package container: "upbase.exe" (never installed), an archive member
// with sys/firmware/, and a plain member written beside it.
Status MakeFirmwareContainer(const std::string& path, const std::string& work,
                             const std::string& version) {
  // The inner archive is staged in `work`, then read whole into memory to become one member's
  // data.
  std::string archive = work + "/firmware-" + version + ".7z";
  if (Status s = MakeProductPackage(archive, work, "firmware", version); !s) return s;
  std::ifstream in(archive, std::ios::binary);
  std::string archive_bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
  return WriteContainer(path, {{"upbase.exe", "MZ stand-in for the updater"},
                               {"firmware.7z", archive_bytes},
                               {"firmware.txt", "firmware " + version + "\n"}});
}

}  // namespace

// Returns exactly `count` kinds, and none for zero or less. Index 10 onward gets names such as
// "Kind 0010" with path "KIND0010".
std::vector<DemoCarKind> DemoCarKinds(int count) {
  std::vector<DemoCarKind> kinds;
  const int named = static_cast<int>(std::size(kNamedKinds));
  for (int i = 0; i < count; ++i) {
    if (i < named) {
      kinds.push_back(kNamedKinds[i]);
    } else {
      kinds.push_back({Format("Kind %04d", i), Format("KIND%04d", i)});
    }
  }
  return kinds;
}

// The major number is 5 plus the kind index modulo 10, and the minor number runs from 1 to count,
// capped at 9. For example, kind 2 with count 3 gives V7.10, V7.20 and V7.30.
std::vector<std::string> DemoVersions(int kind_index, int count) {
  std::vector<std::string> versions;
  for (int j = 1; j <= count && j <= 9; ++j) {
    versions.push_back(Format("V%d.%d0", 5 + kind_index % 10, j));
  }
  return versions;
}

// 7za's "a" command adds to an archive that already exists, so the old file is removed first and
// the result holds only `items`.
Status Pack7z(const std::string& archive, const std::vector<std::string>& items, bool lzma2) {
  ::unlink(archive.c_str());
  // Absolute paths: 7za then stores each item under its own name, where a relative path
  // would be stored whole.
  std::error_code ec;
  // -mx0 stores the files without compression and the LZMA2 branch uses level 1; -bd turns off
  // 7za's progress indicator.
  std::vector<std::string> argv = {SevenZa(), "a", "-t7z"};
  if (lzma2) {
    argv.insert(argv.end(), {"-m0=lzma2", "-mx1"});
  } else {
    argv.push_back("-mx0");
  }
  argv.insert(argv.end(), {"-bd", fs::absolute(archive, ec).string()});
  for (const std::string& item : items) argv.push_back(fs::absolute(item, ec).string());
  // A failure to launch is returned as it is; a nonzero exit code from 7za becomes the error code.
  Expected<int> status = platform::RunAndWait(argv, {.quiet = true});
  if (!status) return status.error();
  if (*status != 0) return Error{*status, "7za could not make " + archive};
  return Ok();
}

Status MakeCarKindPackage(const std::string& archive, const std::string& path,
                          const std::string& version, const std::string& code,
                          uint64_t data_bytes, bool with_data_file, const PackageShape& shape) {
  std::string folder = fs::path(archive).parent_path().string();
  // An archive path with no folder part stages its work in the current folder.
  WorkFolder work(folder.empty() ? "." : folder);
  if (work.path().empty()) return ErrnoError("cannot make a work folder beside " + archive);
  // Backslashes in the kind path become folder separators, so a path written with "\" nests the
  // same way as one written with "/".
  std::string nested = path;
  for (char& c : nested) {
    if (c == '\\') c = '/';
  }
  std::string version_folder = work.path() + "/CarDB/" + nested + "/" + version;
  if (Status s = MakeFolders(version_folder); !s) return s;
  if (with_data_file) {
    std::string line = path + " " + version + " diagnostic data (" + code + ")\n";
    // The data file is named data.<code>, for example data.en, and begins with a line naming the
    // kind, the version and the code.
    if (Status s = WriteDataFile(version_folder + "/data." + code, line, data_bytes,
                                 Seed(path, version, code), shape.lzma2);
        !s) {
      return s;
    }
  }
  // Small files go 100 to a folder: t00000 to t00099 in tables/000, t00100 in tables/001, and so
  // on. Each folder is made at the first file of its hundred.
  for (int i = 0; i < shape.smallFiles; ++i) {
    const std::string folder = Format("%s/tables/%03d", version_folder.c_str(), i / 100);
    if (i % 100 == 0) {
      if (Status s = MakeFolders(folder); !s) return s;
    }
    // Adding i + 1 gives each small file its own seed, different from the data file's.
    if (Status s = WriteDataFile(Format("%s/t%05d.bin", folder.c_str(), i), "", 4096,
                                 Seed(path, version, code) + static_cast<uint64_t>(i) + 1,
                                 shape.lzma2);
        !s) {
      return s;
    }
  }
  if (Status s = WriteText(version_folder + "/menu.txt", "menu of " + path + " " + version + "\n");
      !s) {
    return s;
  }
  // Packing CarDB by its absolute path stores it as the archive's top folder.
  return Pack7z(archive, {work.path() + "/CarDB"}, shape.lzma2);
}

// Writes all member data back to back, then one 32-byte entry per member, then a 40-byte trailer.
// Each entry holds the decimal size at offset 0 and the name at offset 9, padded with zeros. The
// trailer holds the directory size at offset 0, "KESTPKG" at 8, and "0001" and "0000" at 24 and
// 32. For example, three members give a 96-byte directory and a trailer that starts with "96".
Status WriteContainer(const std::string& path, const std::vector<ContainerMember>& members) {
  std::string data;
  std::string directory;
  for (const ContainerMember& m : members) {
    std::string size = std::to_string(m.data.size());
    // The size may have at most 9 digits, to fit before the name at offset 9, and the name at most
    // 23 bytes, to fit in the 32. A longer field fails with error code 0 before any file is
    // written.
    if (size.size() > 9 || m.name.size() > 23) return Error{0, "container field too long"};
    std::string entry(32, '\0');
    entry.replace(0, size.size(), size);
    entry.replace(9, m.name.size(), m.name);
    directory += entry;
    data += m.data;
  }
  std::string trailer(40, '\0');
  std::string directory_size = std::to_string(directory.size());
  trailer.replace(0, directory_size.size(), directory_size);
  trailer.replace(8, 7, "KESTPKG");
  trailer.replace(24, 4, "0001");
  trailer.replace(32, 4, "0000");
  return WriteText(path, data + directory + trailer);
}

// Works in this order: output folders, a work folder for product packages, the languages, two
// member accounts, per-serial settings with the dealer.ini they name, then for each language every
// car kind package and, unless productItems is off, a menu configuration and three product items.
// catalogue.json is written last, so it only exists when every file it names was made.
Status MakeDemoCatalogue(const std::string& folder, const DemoOptions& options) {
  for (const char* sub : {"/packages", "/config", "/custom/KS0100001"}) {
    if (Status s = MakeFolders(folder + sub); !s) return s;
  }
  WorkFolder work(folder);
  if (work.path().empty()) return ErrnoError("cannot make a work folder in " + folder);

  Json::Value root(Json::objectValue);
  // Lists every language; all_ids keeps their ids so that serial KS0100001 can be given all of
  // them.
  Json::Value& languages = root["languages"] = Json::Value(Json::arrayValue);
  Json::Value all_ids(Json::arrayValue);
  for (const DemoLanguage& l : options.languages) {
    Json::Value entry(Json::objectValue);
    entry["langID"] = l.langID;
    entry["name"] = l.name;
    entry["langname"] = l.langname;
    languages.append(entry);
    all_ids.append(l.langID);
  }

  Json::Value& members = root["members"] = Json::Value(Json::arrayValue);
  auto add_member = [&](const char* account, const char* password, int id, int identity,
                        std::vector<const char*> sns) {
    Json::Value m(Json::objectValue);
    m["account"] = account;
    m["password"] = password;
    m["memberID"] = id;
    m["identity"] = identity;
    m["phone"] = "+49 30 1234567";
    m["email"] = std::string(account) + "@example.com";
    m["address"] = "1 Main Street";
    m["sns"] = Json::Value(Json::arrayValue);
    for (const char* sn : sns) m["sns"].append(sn);
    members.append(m);
  };
  add_member("workshop1", "secret01", 1001, 1, {"KS0100001", "KS0100002"});
  add_member("dealer01", "dealer01pw", 2001, 2, {"KS0100001", "KS0100002", "KS0100003"});

  Json::Value& serials = root["serials"] = Json::Value(Json::objectValue);
  serials["KS0100001"]["languages"] = all_ids;
  serials["KS0100001"]["customFiles"]["sys/custom/dealer.ini"] = "custom/KS0100001/dealer.ini";
  serials["KS0100002"]["languages"] = Json::Value(Json::arrayValue);
  // KS0100002 gets only the first language's id, or none when there are no languages.
  if (!options.languages.empty()) serials["KS0100002"]["languages"].append(all_ids[0]);
  if (Status s = WriteText(folder + "/custom/KS0100001/dealer.ini",
                           "[dealer]\nname=Example Motors\n");
      !s) {
    return s;
  }

  Json::Value& cars = root["carKinds"] = Json::Value(Json::arrayValue);
  Json::Value& products = root["products"] = Json::Value(Json::arrayValue);
  Json::Value& configs = root["menuConfigs"] = Json::Value(Json::arrayValue);
  const std::vector<DemoCarKind> kinds = DemoCarKinds(options.carKinds);
  for (const DemoLanguage& l : options.languages) {
    // The language name in lower case, for example "en", names the data files and ends the package
    // names.
    const std::string code = ToLowerAscii(l.name);
    for (size_t k = 0; k < kinds.size(); ++k) {
      Json::Value car(Json::objectValue);
      car["langID"] = l.langID;
      car["carKindName"] = kinds[k].name;
      car["path"] = kinds[k].path;
      car["versions"] = Json::Value(Json::arrayValue);
      // Versions depend only on the kind index, so every language gets the same version labels for
      // a kind.
      std::vector<std::string> versions =
          DemoVersions(static_cast<int>(k), options.versionsPerKind);
      for (size_t j = 0; j < versions.size(); ++j) {
        std::string file = PackageName(kinds[k].path, versions[j], code);
        // Each kind, version and language gets its own package, so there are languages × kinds ×
        // versions car kind archives.
        if (Status s = MakeCarKindPackage(folder + "/" + file, kinds[k].path, versions[j], code,
                                          options.dataBytes, true, options.packages);
            !s) {
          return s;
        }
        // The publish month is the version's position plus 1 and the day is k % 28 + 1, which
        // keeps the day valid in every month.
        car["versions"].append(Version(versions[j], Format("2019-%02zu-%02zu", j + 1, k % 28 + 1),
                                       file));
      }
      cars.append(car);
    }

    // With productItems off, this language gets no menu configuration and no product item.
    if (!options.productItems) continue;
    Json::Value config(Json::objectValue);
    // The value 7 matches the "system" item's productInfoID below.
    config["productInfoID"] = 7;
    config["lang"] = code;
    config["file"] = "config/menu_" + code + ".xml";
    configs.append(config);
    std::string menu =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<menu lang=\"" + code + "\">\n";
    // The menu has one <item> per kind, holding the kind's path.
    for (const DemoCarKind& kind : kinds) menu += "  <item>" + kind.path + "</item>\n";
    if (Status s = WriteText(folder + "/config/menu_" + code + ".xml", menu + "</menu>\n"); !s) {
      return s;
    }
    // The last item of the answer is "system": its productInfoID is the one the run sends
    // with the menu configuration request.
    struct Item {
      const char* name;
      int id;
      std::vector<const char*> versions;
    };
    for (const Item& item : {Item{"ecudata", 8, {"V2.00"}}, Item{"firmware", 9, {"V3.00"}},
                             Item{"system", 7, {"V1.00", "V1.10"}}}) {
      Json::Value product(Json::objectValue);
      product["langID"] = l.langID;
      product["name"] = item.name;
      product["productInfoID"] = item.id;
      product["versions"] = Json::Value(Json::arrayValue);
      for (const char* version : item.versions) {
        // Only "firmware" is made as a package container, with the .pkg suffix; the others are
        // plain 7z archives.
        bool container = std::string(item.name) == "firmware";
        std::string file = Format("packages/%s_%s%s", item.name, version,
                                  container ? ".pkg" : ".7z");
        if (!fs::exists(folder + "/" + file)) {  // shared by every language
          // The first language makes the file; later languages only list it.
          Status s = container
                         ? MakeFirmwareContainer(folder + "/" + file, work.path(), version)
                         : MakeProductPackage(folder + "/" + file, work.path(), item.name,
                                              version);
          if (!s) return s;
        }
        product["versions"].append(Version(version, "2019-03-05", file));
      }
      products.append(product);
    }
  }
  return WriteText(folder + "/catalogue.json", update_server::json::Write(root, true) + "\n");
}

Status MakeDemoCard(const std::string& folder, const DemoOptions& options) {
  const std::string marker = folder + "/.kest-demo-card";
  std::error_code ec;
  // A folder that is not empty is cleared only when it holds the marker. The folder itself is
  // kept; its entries are removed and errors are ignored.
  if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) {
    if (!fs::exists(marker, ec)) {
      return Error{0, folder + " holds files that no demo card put there: left alone"};
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      fs::remove_all(entry.path(), ec);
    }
  }
  if (Status s = MakeFolders(folder); !s) return s;
  // The marker is written before any data, so a card left unfinished can still be cleared and
  // remade by a later run.
  if (Status s = WriteText(marker, "made by kest-demo-catalogue\n"); !s) return s;
  // With no languages, the card holds only the marker.
  if (options.languages.empty()) return Ok();
  const std::string code = ToLowerAscii(options.languages.front().name);
  const std::vector<DemoCarKind> kinds = DemoCarKinds(options.carKinds);
  auto install = [&](size_t k, size_t which) -> Status {
    std::vector<std::string> versions = DemoVersions(static_cast<int>(k), options.versionsPerKind);
    // Kinds or versions beyond those the options produce are skipped, not treated as errors; with
    // a single kind, for example, only the first install writes anything.
    if (k >= kinds.size() || which >= versions.size()) return Ok();
    std::string path = kinds[k].path;
    std::string version_folder = folder + "/CarDB/" + path + "/" + versions[which];
    if (Status s = MakeFolders(version_folder); !s) return s;
    // Each installed version is one data.<code> file holding a single short line, not the
    // package's data.
    return WriteText(version_folder + "/data." + code, path + " " + versions[which] + "\n");
  };
  // This is the newest version's index, and a versionsPerKind below 1 counts as 1. With
  // versionsPerKind 3, newest is 2 and newest / 2 is 1, so kind 0 gets V5.10, kind 1 gets V6.30,
  // and kind 2 gets V7.10 and V7.20.
  size_t newest = static_cast<size_t>(std::max(options.versionsPerKind, 1) - 1);
  for (auto [k, which] : {std::pair<size_t, size_t>{0, 0}, {1, newest}, {2, 0}, {2, newest / 2}}) {
    if (Status s = install(k, which); !s) return s;
  }
  return Ok();
}

}  // namespace kest::demo
