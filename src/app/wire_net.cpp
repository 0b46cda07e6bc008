// Sockets, asynchronous events and HTTP: the step's network pass and
// asynchronous dispatch, async_load, the Networking built-ins and the image
// downloads of sprite_add and background_add.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "core/console.h"
#include "net/async.h"
#include "net/builtins.h"
#include "net/http.h"
#include "net/network.h"
#include "platform/net/socket.h"
#include "runner/runner.h"
#include "sprites/sprite.h"
#include "step/step.h"
#include "variable/variable.h"

namespace {

void Wire() {
  Variable_AddBuiltinBinder(Async_BindVariables);
  Step_Hooks().pollSockets = Net_Poll;
  Step_Hooks().asyncEvents = Async_Dispatch;
  // Async polling drives the HTTP workers through HttpPollWorkers.
  Async_SetPoller([] { HttpPollWorkers(); });
  // Image downloads for sprite_add and background_add go through HTTP. A negative result from
  // Http_FetchImage is reported as false, meaning the fetch was not started.
  Image_FetchHooks().fetch = [](const std::string& url, int32_t index, ImageFetchDone done) {
    return Http_FetchImage(url, index, std::move(done)) >= 0;
  };
  const std::string& broadcast = Runner_Options().broadcastAddress;
  // An empty -broadcast option leaves the broadcast address alone. A value Sock_ParseIp rejects is
  // reported on the console and ignored.
  if (!broadcast.empty()) {
    uint32_t ip = 0;
    if (Sock_ParseIp(broadcast.c_str(), &ip))
      Net_SetBroadcastAddress(ip);
    else
      OutputConsole.Output("-broadcast: not an IPv4 address: %s\n", broadcast.c_str());
  }
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Networking, [] { Function_RegisterAll(Net_Builtins()); });
}

void Shutdown() {
  // HTTP shuts down first, then the async queue is cleared, then the network shuts down.
  Http_Shutdown();
  Async_Clear();
  Net_Shutdown();
}

}  // namespace

const Subsystem kWireNet = {"net", Wire, AddBuiltins, Shutdown};
