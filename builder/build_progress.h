#pragma once
// Progress of a build, for the builder's terminal line. buildInstaller reports through a
// BuildProgress (every member may be left empty); nothing of it reaches the installer, which is
// the same with or without a listener.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <condition_variable>

namespace rp::builder {

// The files are read while the blocks are coded and written: fileRead and dataRead come from the
// thread that reads, the others from the thread that called buildInstaller.
struct BuildProgress {
  // Before the first file is read: the count of files and their bytes.
  std::function<void(std::size_t files, std::uint64_t bytes)> started;
  // One source file read whole: its number (1-based), the count of files and its size in bytes.
  std::function<void(std::size_t done, std::size_t total, std::uint64_t bytes)> fileRead;
  // The bytes of all files read so far (also in the middle of a file).
  std::function<void(std::uint64_t bytes)> dataRead;
  // The archive is being coded now (the longest step: compression and cipher).
  std::function<void()> codingStarted;
  // One more coded block written: record-stream bytes coded so far, archive bytes, blocks.
  std::function<void(std::uint64_t stream, std::uint64_t coded, std::size_t blocks)> blockWritten;
  // The archive is coded: bytes given to it, bytes of coded blocks, blocks written.
  std::function<void(std::uint64_t input, std::uint64_t coded, std::size_t blocks)> archiveWritten;
};

// The number of coded blocks in an archive region (blocks back to back, each a 4-byte size and a
// 4-byte checksum in front of its bytes).
std::size_t archiveBlockCount(std::string_view region);

// What the progress line says at one moment.
struct ProgressCounts {
  std::size_t filesRead = 0, filesTotal = 0;
  std::uint64_t bytesRead = 0, bytesCoded = 0;
  std::uint64_t bytesTotal = 0;  // 0: not known
  std::size_t blocks = 0;
  bool coding = false;   // the archive is being compressed and enciphered
};

// "files 3/10, 1.5 MB read, compressing, 0:04" style text of one line; with the total known,
// "files 3/10, 1.5 MB of 3.0 MB read, 0.8 MB in 2 blocks, 0.4 MB/s, 0:04" (the rate of reading).
std::string progressLine(const ProgressCounts& counts, std::chrono::milliseconds elapsed);

// Draws the progress line on `out` (a terminal): redrawn in place with "\r" on every file and step
// and every half second while a step runs, so the bytes and the time move within a large file;
// finish() draws the last state and ends the line. Thread-safe; the listener it hands out lives as long as it does.
class TerminalProgress {
 public:
  explicit TerminalProgress(std::ostream& out);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  BuildProgress listener();
  void finish();  // stops the redrawing; the last state stays on its line

 private:
  void draw();  // with mutex_ held
  void tick();

  std::ostream& out_;
  std::chrono::steady_clock::time_point start_;
  ProgressCounts counts_;
  std::uint64_t wholeFileBytes_ = 0;  // of the files read whole
  std::size_t lastWidth_ = 0;
  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
};

// True when the standard error stream is a terminal (the progress line goes there).
bool standardErrorIsTerminal();

}  // namespace rp::builder
