#include "builder/build_progress.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rp::builder {

namespace {

// Reads a little-endian value; the caller must make sure that four bytes exist at the position.
// The unsigned casts keep bytes from 0x80 up from being sign-extended.
std::uint32_t readU32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::string sizeText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

std::size_t archiveBlockCount(std::string_view region) {
  std::size_t count = 0;
  // Hops from header to header: a block with 10 coded bytes advances by 18. Fewer than 8 bytes
  // left over are not counted.
  for (std::size_t at = 0; at + 8 <= region.size(); ++count) at += 8 + static_cast<std::size_t>(readU32(region, at));
  return count;
}

std::string progressLine(const ProgressCounts& c, std::chrono::milliseconds elapsed) {
  std::ostringstream line;
  line << "files " << c.filesRead << "/" << c.filesTotal << ", " << sizeText(c.bytesRead);
  if (c.bytesTotal > 0) line << " of " << sizeText(c.bytesTotal);
  line << " read";
  if (c.blocks > 0) line << ", " << sizeText(c.bytesCoded) << " in " << c.blocks << (c.blocks == 1 ? " block" : " blocks");
  else if (c.coding) line << ", compressing";
  if (c.bytesTotal > 0 && elapsed.count() > 0) {
    char rate[32];
    std::snprintf(rate, sizeof rate, ", %.1f MB/s",
                  static_cast<double>(c.bytesRead) / (1024.0 * 1024.0) / (static_cast<double>(elapsed.count()) / 1000.0));
    line << rate;
  }
  const long long seconds = elapsed.count() / 1000;
  char clock[32];
  std::snprintf(clock, sizeof clock, ", %lld:%02lld", seconds / 60, seconds % 60);
  line << clock;
  return line.str();
}

TerminalProgress::TerminalProgress(std::ostream& out) : out_(out), start_(std::chrono::steady_clock::now()) {
  // Started in the constructor body, when the mutex, the condition variable and the counts that
  // tick() uses already exist.
  ticker_ = std::thread([this] { tick(); });
}

TerminalProgress::~TerminalProgress() { finish(); }

BuildProgress TerminalProgress::listener() {
  BuildProgress p;
  p.started = [this](std::size_t files, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.filesTotal = files;
    counts_.bytesTotal = bytes;
    draw();
  };
  p.fileRead = [this](std::size_t done, std::size_t total, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.filesRead = done;
    counts_.filesTotal = total;
    wholeFileBytes_ += bytes;
    counts_.bytesRead = std::max(counts_.bytesRead, wholeFileBytes_);
    draw();
  };
  // Bytes and blocks move many times a second: the ticker draws them.
  p.dataRead = [this](std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.bytesRead = std::max(counts_.bytesRead, bytes);
  };
  p.blockWritten = [this](std::uint64_t, std::uint64_t coded, std::size_t blocks) {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.bytesCoded = coded;
    counts_.blocks = blocks;
  };
  p.codingStarted = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.coding = true;
    draw();
  };
  p.archiveWritten = [this](std::uint64_t input, std::uint64_t coded, std::size_t blocks) {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.coding = false;
    counts_.bytesCoded = coded;
    counts_.blocks = blocks;
    draw();
  };
  return p;
}

void TerminalProgress::draw() {
  if (stopped_) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  std::string line = progressLine(counts_, elapsed);
  const std::size_t width = line.size();
  // After a line of 40 characters, one of 35 gets 5 spaces. The stored width leaves the padding
  // out.
  if (width < lastWidth_) line.append(lastWidth_ - width, ' ');  // wipe the end of a longer line
  lastWidth_ = width;
  out_ << '\r' << line << std::flush;
}

void TerminalProgress::tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    // The wait releases the mutex, so events can draw in the meantime. It returns true only once
    // stopped_ is set, so a timeout leads to a redraw.
    if (wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopped_; })) break;
    draw();
  }
}

void TerminalProgress::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    draw();
    out_ << '\n' << std::flush;  // the last state stays on screen
    stopped_ = true;
  }
  // The join happens after the lock is released, because the ticker needs the mutex to wake up and
  // see the flag. A repeated call returns early above.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

bool standardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace rp::builder
