// network_* and http_* built-ins: argument checks, then the network table and
// the HTTP requests.
#include "net/builtins.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "ds/ds.h"
#include "file/paths.h"
#include "net/http.h"
#include "net/network.h"
#include "value/report.h"

namespace {

// 'r' a Real, 's' a String.
bool CheckArgs(int argc, const Value* args, const char* kinds) {
  // The kinds string sets the argument count: "rsr" means exactly three arguments, a real, a
  // string and a real. A count mismatch is reported before any types are checked.
  const int want = static_cast<int>(std::char_traits<char>::length(kinds));
  if (argc != want) {
    CodeError_Report(false, "Illegal argument count");
    return false;
  }
  for (int i = 0; i < want; ++i)
    if (kinds[i] == 'r' ? !args[i].IsReal() : !args[i].IsString()) {
      CodeError_Report(false, "Illegal argument type");
      return false;
    }
  return true;
}

// Ids and numbers are truncated toward zero; -1 names nothing.
int32_t Int(const Value& v) {
  // Truncates toward zero, with NaN, infinities and values outside int32 giving -1: 3.9 gives 3,
  // -2.7 gives -2 and 1e10 gives -1.
  double d = std::trunc(v.AsReal());
  return std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int32_t>(d) : -1;
}

// The first size bytes of a buffer (never past its end); null for a bad id.
IBuffer* BufferArg(const Value& v) {
  // Reports a bad buffer id and returns null.
  IBuffer* b = BufferTable_Get(Int(v));
  if (!b) CodeError_Report(false, "Illegal Buffer ID");
  return b;
}
std::span<const uint8_t> FirstBytes(const IBuffer& b, const Value& size) {
  // The requested size is clamped to the buffer: asking for 100 bytes of a 40-byte buffer sends
  // 40, and a negative or out-of-range size (Int gives -1) sends none.
  int32_t n = std::clamp(Int(size), 0, b.size());
  return {b.data(), static_cast<size_t>(n)};
}

BUILTIN_HANDLER(F_network_create_socket) {
  // The result is set to -1 first, so every early return yields -1.
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "r")) return;
  int32_t kind = Int(args[0]);
  // Kind 2 is reported as an error; any other kind besides 0 and 1 returns -1 silently.
  if (kind == 2) return CodeError_Report(false, "Error: Bluetooth not yet implemented");
  if (kind != 0 && kind != 1) return;
  Result_Real(result, Net_CreateSocket(kind));
}

BUILTIN_HANDLER(F_network_create_server) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr")) return;
  int32_t kind = Int(args[0]), max = Int(args[2]);
  // The client count is checked before the kind, so a bad count is reported even for kind 2.
  if (max < 1 || max > kNetMaxClients) return CodeError_Report(false, "Illegal number of clients for server");
  if (kind == 2) return CodeError_Report(false, "Error: Bluetooth not yet implemented");
  if (kind != 0 && kind != 1) return;
  Result_Real(result, Net_CreateServer(kind, Int(args[1]), max));
}

void Connect(Value& result, int argc, Value* args, bool handshake) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rsr")) return;
  // The arguments are the socket, a host text and a port; handshake is true for network_connect
  // and false for network_connect_raw.
  Result_Real(result, Net_Connect(Int(args[0]), Arg_Text(args[1]), Int(args[2]), handshake));
}
BUILTIN_HANDLER(F_network_connect) { Connect(result, argc, args, true); }
BUILTIN_HANDLER(F_network_connect_raw) { Connect(result, argc, args, false); }

BUILTIN_HANDLER(F_network_send_packet) {
  Result_Real(result, -1);
  // An id that is not in use returns -1 without a report, and the buffer is only looked up (and
  // reported) after that.
  if (!CheckArgs(argc, args, "rrr") || !Net_IdInUse(Int(args[0]))) return;
  if (IBuffer* b = BufferArg(args[1])) Result_Real(result, Net_SendPacket(Int(args[0]), FirstBytes(*b, args[2])));
}

BUILTIN_HANDLER(F_network_send_raw) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr") || !Net_IdInUse(Int(args[0]))) return;
  if (IBuffer* b = BufferArg(args[1])) Result_Real(result, Net_SendRaw(Int(args[0]), FirstBytes(*b, args[2])));
}

BUILTIN_HANDLER(F_network_send_udp) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rsrrr") || !Net_IdInUse(Int(args[0]))) return;
  // The arguments are the socket, a host text, a port, the buffer and the size to send.
  if (IBuffer* b = BufferArg(args[3]))
    Result_Real(result, Net_SendUdp(Int(args[0]), Arg_Text(args[1]), Int(args[2]), FirstBytes(*b, args[4])));
}

BUILTIN_HANDLER(F_network_send_broadcast) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrrr") || !Net_IdInUse(Int(args[0]))) return;
  if (IBuffer* b = BufferArg(args[2]))
    Result_Real(result, Net_SendBroadcast(Int(args[0]), Int(args[1]), FirstBytes(*b, args[3])));
}

BUILTIN_HANDLER(F_network_resolve) {
  // A bad argument list yields the empty text.
  Result_Text(result, "");
  if (!CheckArgs(argc, args, "s")) return;
  Result_Text(result, Net_Resolve(Arg_Text(args[0])));
}

BUILTIN_HANDLER(F_network_receive_packet) {
  if (!CheckArgs(argc, args, "rrr")) return;
  BufferArg(args[1]);
}

BUILTIN_HANDLER(F_network_destroy) {
  if (!CheckArgs(argc, args, "r")) return;
  // Net_Destroy receives the id as truncated, -1 included.
  Net_Destroy(Int(args[0]));
}

BUILTIN_HANDLER(F_network_set_timeout) {
  if (!CheckArgs(argc, args, "rrr")) return;
  Net_SetTimeout(Int(args[0]), Int(args[1]), Int(args[2]));
}

// ---- HTTP ----

BUILTIN_HANDLER(F_http_get) {
  Result_Real(result, -1);
  // Exactly one argument with an accepted URL is required; anything else returns -1 without a
  // report.
  if (argc != 1 || !Http_IsRequestUrl(Arg_Text(args[0]))) return;
  Result_Real(result, HttpGetAsync(Arg_Text(args[0]), Http_TextCompletion));
}

BUILTIN_HANDLER(F_http_post_string) {
  Result_Real(result, -1);
  if (argc != 2 || !Http_IsRequestUrl(Arg_Text(args[0]))) return;
  // The body is copied out of the argument's view into an owned string before the request starts.
  Result_Real(result, HttpPostAsync(Arg_Text(args[0]), std::string(Arg_TextView(args[1])), Http_TextCompletion));
}

// The response written into a buffer at its position (grown when needed).
HttpCompletion BufferCompletion(int32_t bufferId, IBuffer* buffer) {
  // Both the id and the pointer are captured, and the id is looked up again at completion, so a
  // buffer destroyed while the request ran, or a new buffer that reused its id, is never written.
  return [bufferId, buffer](HttpRequest& r, int32_t* map) {
    HttpReceived got = r.Received();
    double position = -1;
    IBuffer* b = BufferTable_Get(bufferId);
    if (b && b == buffer) {
      const int64_t at = b->position();
      // Computed in 64 bits: at position 10 with 50 bytes received, end is 60; a 40-byte buffer is
      // resized to 60, and an end past kBufferMaxSize or a failed resize sets status -1 and result
      // -1.
      const int64_t end = at + static_cast<int64_t>(got.bytes.size());
      if (end <= kBufferMaxSize && (end <= b->size() || b->Resize(static_cast<int32_t>(end)))) {
        // The copy starts at the buffer's position; "result" then reports the buffer's position as
        // read after the copy.
        if (!got.bytes.empty()) b->CopyIn(got.bytes.data(), static_cast<int32_t>(got.bytes.size()), static_cast<int32_t>(at));
        position = static_cast<double>(b->position());
      } else {
        got.status = -1;
      }
    } else {
      got.status = -1;  // the buffer went away while the request ran
    }
    // The received byte count fills both contentLength and sizeDownloaded.
    const double length = static_cast<double>(got.bytes.size());
    *map = MakeAsyncMap({{"id", static_cast<double>(r.id)},
                         {"url", r.url},
                         {"result", position},
                         {"http_status", static_cast<double>(got.httpStatus)},
                         {"response_headers", static_cast<double>(r.MakeHeadersMap())},
                         {"status", static_cast<double>(got.status)},
                         {"contentLength", length},
                         {"sizeDownloaded", length}});
    return kAsyncHttp;
  };
}

// The header lines of a map of texts, in the map's order.
std::string HeaderTextOf(int32_t mapId) {
  // Only pairs whose key and value are both texts become header lines; an unknown map yields no
  // headers.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (const CDS_Map* m = Ds_GetMap(mapId))
    for (const DsMapNode* n = m->First(); n; n = m->Next(n))
      if (n->key.IsString() && n->value.IsString()) pairs.emplace_back(n->key.AsText(), n->value.AsText());
  return Http_HeaderText(pairs);
}

BUILTIN_HANDLER(F_http_request) {
  Result_Real(result, -1);
  // The method must be a text. The headers are built from the map before the URL is checked.
  if (argc != 4 || !args[1].IsString()) return;
  const std::string headers = HeaderTextOf(Int(args[2]));
  if (!Http_IsRequestUrl(Arg_Text(args[0]))) return;
  const std::string url = Arg_Text(args[0]);
  const std::string method = Arg_Text(args[1]);
  const Value& body = args[3];
  // A text body is sent as it is, with the response delivered as text.
  if (body.IsString()) {
    Result_Real(result, HttpRequestAsync(url, method, headers, std::string(Arg_TextView(body)), Http_TextCompletion));
    return;
  }
  // A body that is neither text nor real sends nothing, but the returned id comes from the same
  // counter the requests use.
  if (!body.IsReal()) {
    // Nothing is sent; the id is still taken.
    Result_Real(result, Async_NextRequestId());
    return;
  }
  // The buffer id is rounded here, unlike Int, which truncates: a body of 2.6 names buffer 3.
  const int32_t bufferId = static_cast<int32_t>(std::lround(body.AsReal()));
  IBuffer* b = BufferTable_Get(bufferId);
  // A buffer whose position is not 0 supplies the body: its bytes up to the first zero byte (all
  // of them if none), so "abc", 0, "def" sends "abc".
  if (b && b->position() != 0) {
    std::span<const uint8_t> bytes = b->Bytes();
    auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    std::string text(bytes.begin(), zero);
    Result_Real(result, HttpRequestAsync(url, method, headers, text, Http_TextCompletion));
  } else if (b) {
    // A buffer at position 0 sends no body, and the response is written into that buffer instead.
    Result_Real(result, HttpRequestAsync(url, method, headers, std::nullopt, BufferCompletion(bufferId, b)));
  } else {
    // An unknown buffer id sends no body, and the response is delivered as text.
    Result_Real(result, HttpRequestAsync(url, method, headers, std::nullopt, Http_TextCompletion));
  }
}

// http_get_file(url, file): the body of a successful response is written into
// the save area through a temporary file; "result" names the file.
BUILTIN_HANDLER(F_http_get_file) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "ss") || !Http_IsRequestUrl(Arg_Text(args[0]))) return;
  const std::string file = Arg_Text(args[1]);
  // A name the save-path policy refuses returns -1 before any request is made.
  if (MapSavePath(file.c_str()).empty()) return;  // refused names are reported by the path policy
  Result_Real(result, HttpGetAsync(Arg_Text(args[0]), [file](HttpRequest& r, int32_t* map) {
    HttpReceived got = r.Received();
    double size = 0;
    if (got.status == 0 && got.httpStatus >= 200 && got.httpStatus < 300) {
      // Success needs status 0, an HTTP status from 200 to 299, a completed transfer and a
      // successful write. On a completed transfer the last received byte is not written or
      // counted. Any failure sets status -1 and leaves sizeDownloaded at 0.
      const size_t n = got.bytes.size() - (r.transfer.completed ? 1 : 0);
      if (r.transfer.completed && WriteWholeFile(file.c_str(), got.bytes.data(), n))
        size = static_cast<double>(n);
      else
        got.status = -1;
    } else {
      got.status = -1;
    }
    *map = MakeAsyncMap({{"id", static_cast<double>(r.id)},
                         {"url", r.url},
                         {"result", file},
                         {"http_status", static_cast<double>(got.httpStatus)},
                         {"response_headers", static_cast<double>(r.MakeHeadersMap())},
                         {"status", static_cast<double>(got.status)},
                         {"contentLength", static_cast<double>(r.transfer.contentLength)},
                         {"sizeDownloaded", size}});
    return kAsyncHttp;
  }));
}

// Each entry gives the script name, the handler and the argument count.
const BuiltinDef kBuiltins[] = {
    {"network_create_socket", F_network_create_socket, 1},
    {"network_create_server", F_network_create_server, 3},
    {"network_connect", F_network_connect, 3},
    {"network_connect_raw", F_network_connect_raw, 3},
    {"network_send_packet", F_network_send_packet, 3},
    {"network_send_raw", F_network_send_raw, 3},
    {"network_send_udp", F_network_send_udp, 5},
    {"network_send_broadcast", F_network_send_broadcast, 4},
    {"network_resolve", F_network_resolve, 1},
    {"network_receive_packet", F_network_receive_packet, 3},
    {"network_destroy", F_network_destroy, 1},
    {"network_set_timeout", F_network_set_timeout, 3},
    {"http_get", F_http_get, 1},
    {"http_get_file", F_http_get_file, 2},
    {"http_post_string", F_http_post_string, 2},
    {"http_request", F_http_request, 4},
};

}  // namespace

std::span<const BuiltinDef> Net_Builtins() { return kBuiltins; }
