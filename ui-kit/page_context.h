#pragma once
// PageContext: what a page needs of the program, handed to it when the main window makes it, so
// that no page reaches for the application object or the process's globals. The program fills
// one (app/ui/standard_pages.h); a test may fill its own.
//
// The pages use it on the window's thread only. A job never holds it: the page copies what the
// job needs into the job's inputs when it starts the job (TakeJobSession, the card folder, the
// server access).

#include <functional>
#include <string>

#include "platform/expected.h"
#include "server/login_session.h"
#include "server/package_cache.h"
#include "server/server_access.h"

namespace kest::ui {

// The card the pages work on: one for the whole window, so that a card chosen on the Update
// page is the one the Ver. Management page lists.
struct PageCard {
  // The card folder now; empty while none was chosen.
  std::function<std::string()> folder;
  // An existing folder becomes the card (true); anything else changes nothing (false).
  std::function<bool(const std::string&)> choose;

  // The card folder when it names an existing folder now; empty otherwise.
  std::string Usable() const;
};

struct PageContext {
  LoginSession& session;  // the program's: pages read it, and change the scanner and language
  PageCard card;
  // Where the requests go and when they give up: every job and request the page starts gets a
  // copy in its inputs.
  const ServerAccess& server;
  // The settings of the package cache a run downloads through, read when the run starts; an
  // error or none: the packages come from the server.
  std::function<Expected<PackageCacheSettings>()> packageCache;
};

// True for the path of a folder that exists now (an empty path is none).
bool IsExistingFolder(const std::string& path);

}  // namespace kest::ui
