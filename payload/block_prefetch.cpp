#include "payload/block_prefetch.h"

namespace rp {

BlockPrefetcher::BlockPrefetcher(Decode decode) : decode_(std::move(decode)), worker_([this] { work(); }) {}

BlockPrefetcher::~BlockPrefetcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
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
  changed_.wait(lock, [this] { return done_ > 0; });
  std::unique_ptr<PrefetchedBlock> block = std::move(blocks_.front());
  blocks_.pop_front();
  --done_;
  lock.unlock();
  changed_.notify_all();
  return block;
}

std::size_t BlockPrefetcher::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

// Decodes the queued blocks in order. The block being decoded stays in the queue (the reader
// waits for it there); only this thread touches a block between its submission and `done_`.
void BlockPrefetcher::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || done_ < blocks_.size(); });
    if (stopping_) return;
    PrefetchedBlock& block = *blocks_[done_];
    lock.unlock();
    if (block.decodable()) decode_(block);
    lock.lock();
    ++done_;
    changed_.notify_all();
  }
}

}  // namespace rp
