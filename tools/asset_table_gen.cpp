// kinnest-asset-table <site dir> <output.cpp> <qualified function name>
// Packs every file of the page build into a generated source; the file is rewritten only when
// its text changes, so an unchanged page does not relink the shell.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kinnest-asset-table <site dir> <output.cpp> <function>\n";
    return 2;
  }
  try {
    const auto files = kinnest::tools::read_site(argv[1]);
    if (const auto missing = kinnest::tools::missing_page_references(files); !missing.empty()) {
      for (const auto& key : missing) {
        std::cerr << "kinnest-asset-table: index.html refers to " << key
                  << ", which the page build did not produce\n";
      }
      return 1;
    }
    const std::string source = kinnest::tools::table_source(files, argv[3]);
    std::ifstream existing(argv[2], std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(existing)),
                          std::istreambuf_iterator<char>());
    if (old != source) {
      std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
      out << source;
      if (!out.flush()) {
        std::cerr << "kinnest-asset-table: cannot write " << argv[2] << "\n";
        return 1;
      }
    }
    std::size_t plain = 0;
    for (const auto& f : files) plain += f.plain.size();
    std::cout << "kinnest-asset-table: " << files.size() << " files, " << plain
              << " bytes before compression\n";
  } catch (const std::exception& e) {
    std::cerr << "kinnest-asset-table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
