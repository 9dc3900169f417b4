/*
 * Checks how places are counted and refused, both per address and in total. Each test takes places
 * from its own AddressPlaces and compares its counts with the Place objects still alive, since a
 * place counts until it is released, assigned over or destroyed.
 */
#include "server/engine/net/address_places.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sys_fake_clock.h"

namespace veltrane::engine {
namespace {

TEST(AddressPlacesTest, LimitsPerAddressAndInAll) {
    test::FakeClock clock;
    AddressPlaces places(clock);
    std::vector<AddressPlaces::Place> held;
    struct Case {
        const char* address;
        int perAddress;
        int total;
        AddressPlaces::Refusal expected;
    };
    for (const Case& c : {Case{"10.0.0.1", 2, 4, AddressPlaces::Refusal::kNone},
                          Case{"10.0.0.1", 2, 4, AddressPlaces::Refusal::kNone},
                          Case{"10.0.0.1", 2, 4, AddressPlaces::Refusal::kAddress},
                          Case{"10.0.0.2", 2, 3, AddressPlaces::Refusal::kNone},
                          Case{"10.0.0.3", 2, 3, AddressPlaces::Refusal::kTotal},
                          Case{"10.0.0.3", 2, 4, AddressPlaces::Refusal::kNone}}) {
        AddressPlaces::Place place = places.Take(c.address, c.perAddress, c.total);
        EXPECT_EQ(static_cast<bool>(place), c.expected == AddressPlaces::Refusal::kNone)
            << c.address;
        EXPECT_EQ(place.refusal(), c.expected) << c.address;
        // Without the move into held, the place would go back at the end of the pass.
        if (place) held.push_back(std::move(place));
    }
    EXPECT_EQ(places.total(), 4);
    EXPECT_EQ(places.Held("10.0.0.1"), 2);
}

TEST(AddressPlacesTest, APlaceComesBackOnceWhetherReleasedMovedOrDropped) {
    test::FakeClock clock;
    AddressPlaces places(clock);
    {
        AddressPlaces::Place first = places.Take("10.0.0.1", 3);
        AddressPlaces::Place second = places.Take("10.0.0.1", 3);
        AddressPlaces::Place moved = std::move(first);
        EXPECT_EQ(places.Held("10.0.0.1"), 2);
        moved.Release();
        moved.Release();
        first.Release();
        EXPECT_EQ(places.Held("10.0.0.1"), 1);
        second = places.Take("10.0.0.2", 3);  // the place it held goes back
        EXPECT_EQ(places.Held("10.0.0.1"), 0);
        EXPECT_EQ(places.total(), 1);
    }
    EXPECT_EQ(places.total(), 0);
    EXPECT_EQ(places.Held("10.0.0.2"), 0);
}

}  // namespace
}  // namespace veltrane::engine
