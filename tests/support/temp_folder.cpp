/*
 * Creates a uniquely named folder for one test and deletes the whole tree with the object.
 */
#include "tests/support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>

namespace rp::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& tag) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter separates folders of one process; the random number and clock separate parallel
  // processes.
  path_ = fs::temp_directory_path() /
          ("rp-" + tag + "-" + std::to_string(rd()) + "-" + std::to_string(stamp % 1000000) + "-" +
           std::to_string(counter++));
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // An exception leaving a destructor would end the program, so errors are dropped.
  fs::remove_all(path_, ec);
}

fs::path TempFolder::write(const std::string& relative, const std::string& contents) const {
  // relative is taken as UTF-8.
  const fs::path p = path_ / fs::u8path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
  return p;
}

}  // namespace rp::test
