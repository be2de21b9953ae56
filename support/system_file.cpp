// Reading the small system text files the programs consult.
#include "support/system_file.h"

#include <cstdio>
#include <cstdlib>

namespace halyard {

// Chooses a file path from the environment or a default, and reads a bounded prefix of a file as
// raw bytes.
std::string SystemFilePath(const char* variable, const char* fallback) {
  const char* path = std::getenv(variable);
  return path != nullptr && *path != '\0' ? std::string(path) : std::string(fallback);
}

std::optional<std::string> ReadFilePrefix(const std::string& path, std::size_t maxBytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::size_t n = 0;
  while (text.size() < maxBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  std::fclose(file);
  // Whole chunks are appended, so a 100000-byte limit can gather 131072 bytes before this cut.
  if (text.size() > maxBytes) text.resize(maxBytes);
  return text;
}

}  // namespace halyard
