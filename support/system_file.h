// Reading the small system text files the programs consult (/etc/hosts, /etc/services).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace halyard {

// The file named by the environment variable when it is set and not empty (tests), else fallback.
std::string SystemFilePath(const char* variable, const char* fallback);

// The file's first maxBytes bytes; nullopt when it cannot be opened.
std::optional<std::string> ReadFilePrefix(const std::string& path, std::size_t maxBytes);

}  // namespace halyard
