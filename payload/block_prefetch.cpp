#include "payload/block_prefetch.h"

namespace rp {

BlockPrefetcher::BlockPrefetcher(Decode decode, unsigned workers) : decode_(std::move(decode)) {
  for (unsigned i = 0; i < (workers ? workers : 1); ++i) workers_.emplace_back([this] { work(); });
}

BlockPrefetcher::~BlockPrefetcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BlockPrefetcher::submit(std::unique_ptr<PrefetchedBlock> block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  changed_.notify_all();
}

std::unique_ptr<PrefetchedBlock> BlockPrefetcher::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (blocks_.empty()) return nullptr;
  changed_.wait(lock, [this] { return blocks_.front()->done; });
  std::unique_ptr<PrefetchedBlock> block = std::move(blocks_.front());
  blocks_.pop_front();
  --claimed_;  // a done block was claimed
  return block;
}

std::size_t BlockPrefetcher::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

// Each worker claims the oldest block nobody has claimed and decodes it. A claimed block stays in
// the queue (the reader waits for it there); only its worker touches it until it is done.
void BlockPrefetcher::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || claimed_ < blocks_.size(); });
    if (stopping_) return;
    PrefetchedBlock& block = *blocks_[claimed_++];
    lock.unlock();
    if (block.decodable()) decode_(block);
    lock.lock();
    block.done = true;
    changed_.notify_all();
  }
}

}  // namespace rp
