/*
 * Checks which folder is chosen for roaming data as the environment variables change, and that the
 * config folder is "app.qelo" inside it. Variables belong to the whole process, so a guard object
 * sets them for each case and restores them when the case ends.
 */
#include "common/app_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace qelo {
namespace {

// Sets or clears the variables for one test and puts the old values back afterwards.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // Only the first change of a name saves its old value; a second would save the test's own. An
    // unset variable is kept as nullopt, apart from an empty one.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AppPaths, RoamingFolderFollowsAppDataThenXdgThenHome) {
  struct Case {
    const char* appdata;
    const char* xdg;
    const char* expected;
  };
  const Case cases[] = {
      {"/datos/roaming", "/xdg", "/datos/roaming"},
      {nullptr, "/xdg", "/xdg"},
      {"", "/xdg", "/xdg"},  // empty counts as unset
      {nullptr, nullptr, "/casa/ana/.config"},
      {nullptr, "", "/casa/ana/.config"},
      {nullptr, "relativo", "/casa/ana/.config"},  // only an absolute XDG folder counts
  };
  for (const auto& c : cases) {
    // Built anew in each round, so its destructor undoes one case before the next begins.
    Environment env;
    env.set("HOME", "/casa/ana");
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(roaming_data_dir(), std::filesystem::path(c.expected))
        << (c.appdata ? c.appdata : "-") << " " << (c.xdg ? c.xdg : "-");
    EXPECT_EQ(app_config_dir(), std::filesystem::path(c.expected) / "app.qelo");
  }
}

}  // namespace
}  // namespace qelo
