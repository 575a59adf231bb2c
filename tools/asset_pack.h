// Build-time packing of the page's files into a C++ source holding the asset table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest::tools {

struct PackedFile {
  std::string key;  // "/" + path relative to the site root, with "/" separators
  std::vector<std::uint8_t> plain;
};

// Brotli at quality 11 (the largest window the format allows for these sizes).
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> plain);

// Every regular file under `root`, sorted by key.
std::vector<PackedFile> read_site(const std::filesystem::path& root);

// The script and style sheet names index.html refers to ("./assets/…") that `files` lacks.
std::vector<std::string> missing_page_references(std::span<const PackedFile> files);

// C++ source defining `function` (qualified, e.g. "kinnest::embedded_assets") that returns the
// table of compressed files; it includes "asset_table.h".
std::string table_source(std::span<const PackedFile> files, std::string_view function);

}  // namespace kinnest::tools
