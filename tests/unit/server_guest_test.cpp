// The per-address rate of the guest routes, on a clock the test moves.
#include <gtest/gtest.h>

#include "server/guest_routes.h"

namespace qelo::server {
namespace {

TEST(GuestRateLimit, ABurstThenTheRefillRateForEachAddressApart) {
  auto now = std::chrono::steady_clock::time_point{};
  RateLimit rate(3, 6, [&] { return now; });  // 3 at once, then one every 10 s
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.allow("192.168.1.20")) << i;
  EXPECT_FALSE(rate.allow("192.168.1.20"));
  EXPECT_TRUE(rate.allow("192.168.1.21"));  // another phone has its own bucket
  now += std::chrono::seconds(9);
  EXPECT_FALSE(rate.allow("192.168.1.20"));
  now += std::chrono::seconds(1);
  EXPECT_TRUE(rate.allow("192.168.1.20"));
  EXPECT_FALSE(rate.allow("192.168.1.20"));
  now += std::chrono::hours(1);  // a long pause refills to the burst, no further
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.allow("192.168.1.20")) << i;
  EXPECT_FALSE(rate.allow("192.168.1.20"));
}

// The filter a guest's request names: read as a page's form encoding writes it, the first of each
// parameter, other parameters ignored; none when it names neither; refused when a value is no text.
TEST(GuestMenuFilter, ReadFromTheQueryAsAPageWritesIt) {
  struct Case {
    const char* target;
    bool named;
    std::string texto;
    std::optional<std::string> categoria;
  };
  const Case read[] = {
      {"/api/carta", false, "", std::nullopt},
      {"/api/carta?", false, "", std::nullopt},
      {"/api/carta?pagina=2&orden=precio", false, "", std::nullopt},
      {"/api/carta?buscar=", true, "", std::nullopt},
      {"/api/carta?categoria=", true, "", std::nullopt},
      {"/api/carta?buscar&categoria", true, "", std::nullopt},
      {"/api/carta?buscar=+pollo+asado%20", true, "pollo asado", std::nullopt},
      {"/api/carta?buscar=1%2B1%3D2%26", true, "1+1=2&", std::nullopt},
      {"/api/carta?categoria=Secci%C3%B3n+12&buscar=Aj%C3%AD", true, "Ají", "Sección 12"},
      {"/api/carta?buscar=uno&buscar=dos&categoria=A&categoria=B", true, "uno", "A"},
      {"/api/carta?buscar=100%25+_%27", true, "100% _'", std::nullopt},
  };
  for (const auto& c : read) {
    auto filter = menu_filter(c.target);
    ASSERT_TRUE(std::holds_alternative<std::optional<guest::MenuFilter>>(filter)) << c.target;
    const auto& f = std::get<std::optional<guest::MenuFilter>>(filter);
    EXPECT_EQ(f.has_value(), c.named) << c.target;
    if (!f) continue;
    EXPECT_EQ(f->texto, c.texto) << c.target;
    EXPECT_EQ(f->categoria, c.categoria) << c.target;
  }
  for (const char* refused :
       {"/api/carta?buscar=%", "/api/carta?buscar=%4", "/api/carta?buscar=%G1", "/api/carta?categoria=%C3%28",
        "/api/carta?categoria=%FF", "/api/carta?buscar=%ED%A0%80"}) {
    auto filter = menu_filter(refused);
    ASSERT_TRUE(std::holds_alternative<guest::Refusal>(filter)) << refused;
    EXPECT_EQ(std::get<guest::Refusal>(filter).text, kBusquedaNoValida) << refused;
  }
}

}  // namespace
}  // namespace qelo::server
