#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zevro::testing_support {

/// The whole file as bytes; empty when it cannot be read.
inline std::string readFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Writes `text` plainly (not atomically), creating the folder.
inline void writeFileText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace zevro::testing_support
