/*
 * Checks the device queries: model names, machine name, system version and the IPv4 address of a
 * named interface. The address lookup runs on a hand-linked ifaddrs list, whose contents the test
 * controls, and then on the host's own loopback. Settings outlive the call that makes them, so a
 * test that sets one clears it again with nullopt.
 */
#include "platform/device.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <cstring>
#include <vector>

#include "platform/settings.hpp"

namespace vyzel {
namespace platform {
namespace {

TEST(Device, ModelNames) {
  // The prefix alone does not decide the name: iPad2,4 is an iPad 2, but iPad2,5 is an iPad Mini
  // 1G.
  const std::pair<const char*, const char*> rows[] = {
      {"iPhone1,1", "iPhone 2G"},  {"iPhone3,3", "iPhone 4"},    {"iPhone5,4", "iPhone 5c"},
      {"iPhone8,4", "iPhone SE"},  {"iPhone9,2", "iPhone 7 Plus"}, {"iPod5,1", "iPod Touch 5G"},
      {"iPad2,4", "iPad 2"},       {"iPad2,5", "iPad Mini 1G"},  {"iPad4,6", "iPad Mini 2G"},
      {"i386", "iPhone Simulator"}, {"x86_64", "iPhone Simulator"},
      // Later models are handed back as they are.
      {"iPhone10,3", "iPhone10,3"}, {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ModelName(r.first), r.second) << r.first;
}

TEST(Device, MachineNameIsUnamesMachine) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(MachineName(), u.machine);
}

TEST(Device, SystemVersionIsASetting) {
  settings::SetSystemVersion("12.4.1");
  EXPECT_EQ(SystemVersion(), "12.4.1");
  settings::SetSystemVersion(std::nullopt);
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  // The uname release is expected only when the environment does not name a version.
  if (getenv("VYZEL_SYSTEM_VERSION") == nullptr) {
    EXPECT_EQ(SystemVersion(), u.release);
  }
}

// A hand-made interface list.
class InterfaceList {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive the list; string
  // literals do. A null address is stored as an empty string.
  void Add(const char* name, int family, const char* address) {
    entries_.push_back(Entry{name, family, address ? address : ""});
  }
  // Links the entries into an ifaddrs chain and returns its head, or null when nothing was added.
  // The nodes point into nodes_ and addrs_, so both are sized before any pointer is taken, and the
  // chain is good only until the next Build or the end of this object.
  const struct ifaddrs* Build() {
    nodes_.assign(entries_.size(), ifaddrs{});
    addrs_.assign(entries_.size(), sockaddr_in6{});
    for (size_t i = 0; i < entries_.size(); ++i) {
      ifaddrs& n = nodes_[i];
      n.ifa_name = const_cast<char*>(entries_[i].name);
      n.ifa_next = i + 1 < entries_.size() ? &nodes_[i + 1] : nullptr;
      // The node is already linked, so skipping here leaves a null ifa_addr without breaking the
      // chain.
      if (entries_[i].address.empty()) continue;
      if (entries_[i].family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, entries_[i].address.c_str(), &a.sin_addr);
        // The IPv4 form is smaller than the sockaddr_in6 slot, and readers tell the two apart by
        // the family field at the start.
        std::memcpy(&addrs_[i], &a, sizeof(a));
      } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, entries_[i].address.c_str(), &a.sin6_addr);
        addrs_[i] = a;
      }
      n.ifa_addr = reinterpret_cast<sockaddr*>(&addrs_[i]);
    }
    return nodes_.empty() ? nullptr : &nodes_[0];
  }

 private:
  struct Entry {
    const char* name;
    int family;
    std::string address;
  };
  std::vector<Entry> entries_;
  std::vector<ifaddrs> nodes_;
  std::vector<sockaddr_in6> addrs_;
};

TEST(Device, Ipv4AddressOfAnInterface) {
  InterfaceList list;
  list.Add("lo0", AF_INET, "127.0.0.1");
  list.Add("en0", AF_INET6, "fe80::1");
  list.Add("en0", AF_INET, nullptr);  // an entry without an address
  list.Add("en0", AF_INET, "192.0.2.7");
  list.Add("en1", AF_INET, "198.51.100.1");
  list.Add("en0", AF_INET, "192.0.2.9");  // the last one wins
  const struct ifaddrs* head = list.Build();
  EXPECT_EQ(*Ipv4AddressIn(head, "en0"), "192.0.2.9");
  EXPECT_EQ(*Ipv4AddressIn(head, "en1"), "198.51.100.1");
  EXPECT_FALSE(Ipv4AddressIn(head, "en2").has_value());
  EXPECT_FALSE(Ipv4AddressIn(nullptr, "en0").has_value());

  // An interface that exists but has only an IPv6 address gives no value, just like an unknown
  // one.
  InterfaceList v6_only;
  v6_only.Add("en0", AF_INET6, "fe80::2");
  EXPECT_FALSE(Ipv4AddressIn(v6_only.Build(), "en0").has_value());
}

TEST(Device, Ipv4AddressOfTheSystemsLoopback) {
  // Needs a host whose loopback is called lo, as on Linux.
  EXPECT_EQ(Ipv4Address("lo").value_or("none"), "127.0.0.1");
  settings::SetNetworkInterface("lo");
  // Without an argument the lookup takes the interface name from the setting.
  EXPECT_EQ(Ipv4Address().value_or("none"), "127.0.0.1");
  settings::SetNetworkInterface(std::nullopt);
  if (getenv("VYZEL_NET_INTERFACE") == nullptr) {
    EXPECT_EQ(settings::NetworkInterface(), "en0");
  }
  EXPECT_FALSE(Ipv4Address("no-such-interface").has_value());
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
