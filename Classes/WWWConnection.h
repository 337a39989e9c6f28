#pragma once
// The HTTP connection layer of the engine's web requests, over the host's transfers: start a GET or a
// POST, read what arrived so far, abort, destroy. Results reach the request through the IOSWWWOn*
// callbacks on the main thread, when IOSDeliverWWWEvents runs (once per frame). The request is an opaque
// pointer here; the callbacks find it in the live-request list.
#include <cstdint>

#include "Platform/Host/HttpClient.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Player/WebRequest.h"

class VexelWWWConnectionDelegate;

VexelWWWConnectionDelegate* IOSStartWWWGet(void* udata, const WWW::Headers& headers, const char* url);
VexelWWWConnectionDelegate* IOSStartWWWPost(void* udata, const WWW::Headers& headers, const char* url,
                                            const void* body, int32_t length);
// Cancels the transfer; no callback reaches the request afterwards.
void IOSDestroyWWWConnection(VexelWWWConnectionDelegate* connection);
// The bytes received so far; null before the first.
const uint8_t* IOSGetWWWData(VexelWWWConnectionDelegate* connection);
uint64_t IOSGetWWWDataLength(VexelWWWConnectionDelegate* connection);
// The requested URL without its credentials.
const char* IOSGetWWWUrl(VexelWWWConnectionDelegate* connection);
// Stops the transfer at once and finishes the request.
void IOSAbortWWWConnection(VexelWWWConnectionDelegate* connection);
// Main thread: hands the transfers' events to their requests, a bounded amount per call; answers
// how much it handed over.
host::HttpDelivery IOSDeliverWWWEvents();
// Main thread: the memory the running connections hold for what they received.
uint64_t IOSGetWWWHeldBytes();

// The URL without user name and password, keeping port, path, query and fragment; the credentials
// come out apart. False when the URL has no credentials (the URL is copied as it is).
bool SplitURLCredentials(const char* url, core::string& bare, core::string& user, core::string& password);

// The engine's side (the web request object).
void IOSWWWOnHttpError(void* udata, int32_t status, const char* statusText);
void IOSWWWOnResponse(void* udata, int32_t status, uint64_t expectedLength, const char* headerText);
void IOSWWWOnDataReceived(void* udata, int32_t received, int32_t expected);
void IOSWWWOnFailure(void* udata, const char* message);
void IOSWWWOnFinished(void* udata);
void IOSWWWOnUploadProgress(void* udata, uint32_t sent, uint32_t total);

// Makes WWW::Create build requests over this layer (start-up).
void InstallPlatformWebRequests();
