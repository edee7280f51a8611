// The proxy the user's environment names: http_proxy, https_proxy and
// no_proxy, each in either case (the lower-case one wins, as curl has it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launch {

// Reads "host", "host:port", "scheme://user:password@host:port/path" into
// host and port (80 when none is given). False for anything else: blanks,
// control bytes, an empty host, a port that is not 1 to 65535.
bool ParseProxyAddress(std::string_view text, std::string* host, uint32_t* port);

struct EnvironmentProxy {
  std::string httpHost, httpsHost;  // empty when unset or unreadable
  uint32_t httpPort = 0, httpsPort = 0;
  std::string noProxy;                // entries separated by ";"
  std::vector<std::string> problems;  // one line per variable ignored
};

EnvironmentProxy ReadEnvironmentProxy();

// The Internet Explorer ProxyServer text for the environment's proxies:
// one server when both are the same, else "http=...;https=..." with those
// that are set; empty when none is.
std::string ExplorerProxyServer(const EnvironmentProxy& proxy);

}  // namespace launch
