// This machine's network identity: its host name, its domain, the IPv4
// addresses its name resolves to, and the IPv4 addresses of its network
// interfaces (one entry per interface that is not a loopback interface).
#pragma once

#include <netinet/in.h>

#include <string>
#include <system_error>
#include <vector>

namespace plat {

// The host name (gethostname).
bool HostName(std::string& out, std::error_code& ec);

// The domain name (getdomainname); empty when the system has none (the
// kernel's "(none)").
bool DomainName(std::string& out, std::error_code& ec);

// Every IPv4 address `host` resolves to, in the resolver's order, without
// repeats. False (ec set) when nothing is found.
bool ResolveAllIPv4(const std::string& host, std::vector<in_addr>& out, std::error_code& ec);

struct AdapterAddresses {
    std::string name;
    std::vector<in_addr> addresses;
};

// The IPv4 unicast addresses of every interface, grouped by interface in
// the order the system lists them; loopback interfaces are left out, and so
// are interfaces without an IPv4 address.
bool ListAdapterAddresses(std::vector<AdapterAddresses>& out, std::error_code& ec);

}  // namespace plat
