// kest-demo-catalogue: writes the demo catalogue (demo_catalogue.h) for kest-update-server, and
// optionally a demo card holding some older versions.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop_folder.h"
#include "platform/text.h"
#include "tools/update-server/demo_catalogue.h"

namespace {

// Reads a decimal count with an optional K, M or G suffix in either case, each a power of 1024:
// "16K" gives 16384 and "50m" gives 52428800. Text with no leading digits, or any other suffix
// such as "KB", is refused.
bool ParseSize(const std::string& text, uint64_t* bytes) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  std::string suffix = kest::ToUpperAscii(end);
  int shift = suffix.empty() ? 0 : suffix == "K" ? 10 : suffix == "M" ? 20 : suffix == "G" ? 30
                                                                                          : -1;
  if (shift < 0) return false;
  *bytes = static_cast<uint64_t>(value) << shift;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kest::demo;
  // Starts from DemoOptions' defaults; only the options actually given change them.
  DemoOptions options;
  std::string folder, card, size, languages;
  bool desktop_card = false;
  bool no_products = false;
  const DemoLanguage known[] = {{"1", "EN", "English"}, {"2", "DE", "Deutsch"},
                                {"3", "FR", "Français"}};
  CLI::App app("Writes a catalogue for kest-update-server into FOLDER: car kinds with several "
               "versions, system programs (one of them a package container), menu "
               "configurations and custom files, packed with 7za.",
               "kest-demo-catalogue");
  app.add_option("folder", folder, "where the catalogue goes")->option_text("FOLDER")->required();
  app.add_option("--kinds", options.carKinds, "car kinds (default 6)")
      ->option_text("N")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--versions", options.versionsPerKind, "versions per car kind (default 3)")
      ->option_text("N")
      ->check(CLI::Range(1, 9));
  app.add_option("--size", size,
                 "data file size per car kind package; K, M, G suffixes (default 16K)")
      ->option_text("BYTES");
  app.add_option("--languages", languages,
                 "package languages among EN, DE, FR (default EN,DE)")
      ->option_text("L,..");
  app.add_flag("--no-products", no_products, "car kinds only");
  // Kept as a pointer so that --desktop-card can exclude it, which means the two options cannot be
  // given together.
  CLI::Option* card_option =
      app.add_option("--card", card, "also make a card in DIR holding some older versions")
          ->option_text("DIR");
  app.add_flag("--desktop-card", desktop_card,
               "the same in \"<desktop>/KEST demo card\"; prints its path")
      ->excludes(card_option);
  app.get_formatter()->label("Usage", "usage");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kest-demo-catalogue: %s\n\n%s", e.what(), app.help().c_str());
    return 2;
  }
  if (!size.empty() && !ParseSize(size, &options.dataBytes)) {
    std::fprintf(stderr, "kest-demo-catalogue: bad size %s\n", size.c_str());
    return 2;
  }
  if (!languages.empty()) {
    options.languages.clear();
    // The appended comma lets the loop find the last code the same way as the others; "EN,,DE"
    // yields an empty code, which is reported as unknown. Codes are upper-cased, so "fr" finds FR,
    // and a code given twice is added twice.
    std::string list = languages + ",";
    for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
         start = comma + 1) {
      std::string code = kest::ToUpperAscii(list.substr(start, comma - start));
      bool found = false;
      for (const DemoLanguage& l : known) {
        if (l.name == code) {
          options.languages.push_back(l);
          found = true;
        }
      }
      if (!found) {
        std::fprintf(stderr, "kest-demo-catalogue: unknown language %s\n", code.c_str());
        return 2;
      }
    }
  }
  if (no_products) options.productItems = false;
  if (options.languages.empty()) {
    std::fprintf(stderr, "kest-demo-catalogue: no package language\n");
    return 2;
  }
  // The card's path comes from the desktop folder; failures that are not usage errors exit with 1.
  if (desktop_card) {
    std::string desktop = kest::platform::DesktopFolder();
    if (desktop.empty()) {
      std::fprintf(stderr, "kest-demo-catalogue: no desktop folder (HOME is not set)\n");
      return 1;
    }
    card = desktop + "/KEST demo card";
  }

  // The catalogue is made first, and the card is not attempted when the catalogue fails.
  if (kest::Status made = MakeDemoCatalogue(folder, options); !made) {
    std::fprintf(stderr, "kest-demo-catalogue: %s\n", made.error().message.c_str());
    return 1;
  }
  if (!card.empty()) {
    if (kest::Status made = MakeDemoCard(card, options); !made) {
      std::fprintf(stderr, "kest-demo-catalogue: %s\n", made.error().message.c_str());
      return 1;
    }
    // The path is printed only for --desktop-card, because there the caller did not name the
    // location.
    if (desktop_card) std::printf("%s\n", card.c_str());
  }
  return 0;
}
