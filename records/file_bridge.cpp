#include "records/file_bridge.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rp::records_file {
namespace fs = std::filesystem;
namespace {

fs::path toPath(std::u16string_view p) { return fs::path(std::u16string(p)); }

const char* codeText(int code) {
  switch (code) {
    case 0: return "Success.";
    case 2: return "The filename is invalid.";
    case 3: return "The file was not found.";
    case 4: return "The directory does not exist.";
    case 6: return "Failed to read the file into memory.";
    case 7: return "Failed to write data to the file.";
    case 12: return "Access denied.";
    default: return "An unknown error occurred.";
  }
}

Result failure(int code) { return Result{code, codeText(code)}; }

Result openFailure(const fs::path& p) {
  std::error_code ec;
  if (p.empty()) return failure(2);
  fs::path parent = p.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec)) return failure(4);
  if (fs::is_directory(p, ec)) return failure(12);
  if (!fs::exists(p, ec)) return failure(3);
  return failure(12);
}

}  // namespace

Result readAll(std::u16string_view path, std::string& bytes) {
  bytes.clear();
  fs::path p = toPath(path);
  std::ifstream in(p, std::ios::binary);
  if (!in) return openFailure(p);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return failure(6);
  return {};
}

static Result writeMode(std::u16string_view path, std::string_view bytes, std::ios::openmode mode) {
  fs::path p = toPath(path);
  std::ofstream out(p, mode);
  if (!out) {
    Result r = openFailure(p);
    return r.code == 3 ? failure(12) : r;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return failure(7);
  return {};
}

Result writeAll(std::u16string_view path, std::string_view bytes) {
  return writeMode(path, bytes, std::ios::binary | std::ios::trunc | std::ios::out);
}

Result append(std::u16string_view path, std::string_view bytes) {
  return writeMode(path, bytes, std::ios::binary | std::ios::app | std::ios::out);
}

bool exists(std::u16string_view path) {
  std::error_code ec;
  return fs::exists(toPath(path), ec);
}

bool isDirectory(std::u16string_view path) {
  std::error_code ec;
  return fs::is_directory(toPath(path), ec);
}

bool remove(std::u16string_view path) {
  std::error_code ec;
  return fs::remove(toPath(path), ec);
}

std::u16string join(std::u16string_view folder, std::u16string_view name) {
#ifdef _WIN32
  constexpr char16_t sep = u'\\';
#else
  constexpr char16_t sep = u'/';
#endif
  std::u16string out(folder);
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out += sep;
  out += name;
  return out;
}

std::u16string makeTempFile(std::u16string_view extension) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return {};
  auto seed = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 400; ++attempt) {
    unsigned n = (seed + counter++ * 7919u) & 0xFFFF;
    char name[16];
    static const char hex[] = "0123456789ABCDEF";
    name[0] = 'L'; name[1] = 'K'; name[2] = 'T';
    for (int k = 0; k < 4; ++k) name[3 + k] = hex[(n >> (12 - 4 * k)) & 0xF];
    name[7] = 0;
    std::u16string file(name, name + 7);
    file += u'.';
    file += extension.empty() ? std::u16string(u"tmp") : std::u16string(extension);
    fs::path p = dir / fs::path(file);
    if (fs::exists(p, ec)) continue;
    std::ofstream create(p, std::ios::binary);
    if (create) return p.u16string();
  }
  return {};
}

}  // namespace rp::records_file
