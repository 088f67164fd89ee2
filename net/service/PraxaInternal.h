// Shared inside the service client: request start with captured modes and the general queue,
// the console, and the reply body helper.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/HTTPMessenger.h"

namespace praxa_internal {

// Builds and starts a request on messenger with the reply mode captured for its completion. On
// the general messenger a request waits while another is in flight; on the others it replaces it.
void Start(TovanNet::HTTPMessenger* messenger, int mode, std::function<void(TovanNet::HTTPMessenger*)> build,
           TovanNet::HTTPMessenger::CompletionFunction completion);

void Console(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A secret shown in the console.
std::string Masked(const std::string& secret);

// The reply body as text (without the terminator the messenger adds); false when there is none.
bool TakeBody(TovanNet::HTTPMessenger* messenger, std::string& body);
bool StatusOk(TovanNet::HTTPMessenger* messenger);

// Whether url may carry the service's traffic: https, or plain http when the settings call the
// service's hosts local; a host name or address and an optional port (no user info), then a path
// or nothing; no blank, control character, backslash or byte above 0x7e anywhere. Discovery's URL
// and the servers its reply names are held to it.
bool AcceptableServiceUrl(const std::string& url);
// A host as a resolver takes it: letters, digits, dots and hyphens only.
bool AcceptableHostName(const std::string& host);

void InstallChatStore();
// First stage of a session-opening operation: true when discovery was started instead.
bool NeedsDiscovery(int request);

}  // namespace praxa_internal
