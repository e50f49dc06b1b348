#include "tests/support/engine_test.h"

#include "app/kest_helper_app.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "resources/embedded_files.h"
#include "server/login.h"
#include "settings/language_table.h"

namespace kest::test {

std::vector<std::string> MatchingEvents(const std::vector<std::string>& events,
                                        const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    if (StartsWith(e, prefix)) out.push_back(e);
  }
  return out;
}

void EngineTest::SetUp() {
  ExtractEmbeddedFiles();
  ASSERT_TRUE(LoadLanguageTable("en"));
}

JobSession EngineTest::Session() { return TakeJobSession(TheApp().session); }

void EngineTest::StartServerAndLogIn(const std::string& card) {
  server_ = std::make_unique<UpdateServerFixture>(catalogue_.path());
  // A missing answer becomes kLoginNoAnswer, so the assertion fails on that value instead of
  // reading an empty optional.
  ASSERT_EQ(Login(TheApp().session, "workshop1", "secret01", Server()).value_or(kLoginNoAnswer),
            kLoginOk);
  ASSERT_TRUE(SetCardFolder(card));
}

}  // namespace kest::test
