// The buffer table and the files buffers are saved to and loaded from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "buffer/buffer.h"

namespace {

// Slot i holds the buffer with id i and owns it; null slots are free and are reused by
// BufferTable_Add.
std::vector<IBuffer*> g_table;
BufferFileHooks g_hooks;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// The table is made with 32 slots on first use and the lowest free slot is given out; when all are
// full the size doubles and the first new slot is used, so with 32 buffers the next id is 32 and
// the table grows to 64.
int32_t BufferTable_Add(IBuffer* buffer) {
  if (g_table.empty()) g_table.assign(32, nullptr);
  for (size_t i = 0; i < g_table.size(); ++i) {
    if (!g_table[i]) {
      g_table[i] = buffer;
      return static_cast<int32_t>(i);
    }
  }
  size_t id = g_table.size();
  g_table.resize(id * 2, nullptr);
  g_table[id] = buffer;
  return static_cast<int32_t>(id);
}

IBuffer* BufferTable_Get(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_table.size()) return nullptr;
  return g_table[static_cast<size_t>(id)];
}

// The slot becomes free for reuse while the ids of the other buffers do not move.
bool BufferTable_Delete(int32_t id) {
  IBuffer* b = BufferTable_Get(id);
  if (!b) return false;
  delete b;
  g_table[static_cast<size_t>(id)] = nullptr;
  return true;
}

// Reports 32 before any buffer exists, matching the size BufferTable_Add first allocates.
int32_t BufferTable_Capacity() { return g_table.empty() ? 32 : static_cast<int32_t>(g_table.size()); }

void BufferTable_Clear() {
  for (IBuffer*& b : g_table) {
    delete b;
    b = nullptr;
  }
  // After clearing, the next BufferTable_Add starts again with 32 slots.
  g_table.clear();
}

BufferFileHooks& Buffer_FileHooks() { return g_hooks; }

bool Buffer_ReadNamedFile(const std::string& name, std::vector<uint8_t>& out) {
  out.clear();
  // http and https names are refused, as is any name the readPath hook is missing for or maps to
  // an empty path.
  if (StartsWith(name, "http://") || StartsWith(name, "https://")) return false;
  if (!g_hooks.readPath) return false;
  const std::string path = g_hooks.readPath(name);
  if (path.empty()) return false;
  // Non-blocking open, regular files only: a FIFO or device must not stall the game.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  // Only regular files no larger than kBufferMaxSize are read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kBufferMaxSize) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    // A read error or end of file ends the loop.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(got);  // a file cut short while read gives what was there
  return true;
}

// Writes to a unique temporary file beside the target, set to mode 0644, and renames it over the
// target only after every write and the close succeeded, so the target never holds part of a
// write; on any failure the temporary file is removed.
bool Buffer_WriteNamedFile(const std::string& name, const uint8_t* data, size_t size) {
  if (!g_hooks.savePath) return false;
  const std::string path = g_hooks.savePath(name);
  if (path.empty()) return false;
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}
