// Which addresses the window host saves as downloads instead of showing them.

#include <gtest/gtest.h>

#include <string_view>

#include "host/downloads.h"

namespace {

TEST(Downloads, OnlyBlobsOfTheApplicationsOwnOriginAreSaved) {
  struct Case {
    std::string_view uri;
    bool saved;
  };
  const Case cases[] = {
      {"blob:qelo://localhost/5f1c2a9e-0d4b-4b7e-9a51-3c2d7e8f9a10", true},
      {"blob:qelo://localhost/", false},
      {"blob:qelo://localhost", false},
      {"blob:https://example.com/5f1c2a9e", false},
      {"blob:qelo://localhostevil/5f1c2a9e", false},
      {"qelo://localhost/reportes", false},
      {"data:text/csv,a", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qelo::host::is_app_blob_uri(c.uri), c.saved) << c.uri;
}

}  // namespace
