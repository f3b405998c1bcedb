#pragma once
// Decoding archive blocks ahead of the reader on worker threads: the reader reads the coded
// bytes (every file access stays on the reader's thread), the workers check, decipher and
// inflate them (each block is a zlib stream of its own, so blocks are decoded side by side), and
// the reader takes the decoded blocks in archive order. Whatever
// the worker finds is reported only when the reader reaches that block, so a run sees the same
// codes at the same points as without the worker.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rp {

// One archive block on its way through the worker.
struct PrefetchedBlock {
  std::uint64_t offset = 0;  // region offset of the block's head
  std::uint64_t end = 0;     // region offset after the block
  int code = 0;              // corrupt code found reading ahead (61, 63) or decoding (62, 60)
  bool readAgain = false;    // reading ahead failed: the reader reads this block in step
  const std::uint8_t* view = nullptr;  // coded bytes in place (the mapped region), or
  std::string coded;                   // the coded bytes read from the file / to be deciphered
  std::size_t size = 0;
  std::uint32_t checksum = 0;
  // The decoded bytes start at `headroom`: room in front for what the reader still holds of the
  // previous blocks, so that the block can become the reader's stream without a copy.
  std::string decoded;
  std::size_t headroom = 0;
  bool decodable() const { return code == 0 && !readAgain; }
  bool done = false;  // decoded (set by the worker, under the prefetcher's lock)
};

class BlockPrefetcher {
 public:
  using Decode = std::function<void(PrefetchedBlock&)>;
  BlockPrefetcher(Decode decode, unsigned workers);
  ~BlockPrefetcher();
  BlockPrefetcher(const BlockPrefetcher&) = delete;
  BlockPrefetcher& operator=(const BlockPrefetcher&) = delete;

  // Queues a block; one that is not decodable passes through as it is.
  void submit(std::unique_ptr<PrefetchedBlock> block);
  // The oldest queued block, once it is decoded; nullptr when none is queued.
  std::unique_ptr<PrefetchedBlock> take();
  std::size_t queued() const;

 private:
  void work();

  Decode decode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks in order; the first `claimed_` of them are taken by a worker (or done).
  std::deque<std::unique_ptr<PrefetchedBlock>> blocks_;
  std::size_t claimed_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace rp
