#pragma once
// What kest search and kest update share: the card, the login, the language and the search.

#include <string>

#include "catalogue/kest_product.h"
#include "cli/card_command.h"
#include "cli/cli_options.h"

namespace kest::cli {

struct SearchResult {
  CKestProduct catalogue;    // product items and car kinds, in the server's order
  std::string languageCode;  // the chosen package language's code ("EN")
  std::string languageId;    // and its id (langID)
  bool searched = false;     // the search ran: `catalogue` holds what arrived
  // Which request failed and why, when the product items (the system programs) did not
  // arrive; the catalogue then holds the car kinds alone.
  std::string productItemsFailure;
};

// Prepares the card command (PrepareCardCommand: the card folder, the login, the scanner and
// the package language of --lang) and runs the update search. Prints what went wrong,
// prefixed with `command`, with the request that failed and why, and returns the exit status:
// kExitOk when the car kinds arrived (the product items may still be missing: see
// productItemsFailure), kExitNoServer when they did not (`searched` is then true, and the
// catalogue holds the product items that arrived), another status when the search could not
// start.
int SearchForCommand(const CommonOptions& options, const char* command, SearchResult& result);

// The update search alone, on `card` in `language`, for a command that prepared it (as
// SearchForCommand, after PrepareCardCommand).
int SearchCard(const CommonOptions& options, const std::string& card,
               const PackageLanguage& language, const char* command, SearchResult& result);

}  // namespace kest::cli
