// Writes the seed inputs of every fuzz target: main_seeds DIR leaves DIR/<target>/seed-N for
// each seed, replacing what an earlier run wrote there, and DIR/<target>.dict for a target
// with a dictionary (libFuzzer's format: one quoted token a line, bytes as \xNN).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  for (const lumo::fuzz_target& t : lumo::fuzz_targets()) {
    const fs::path dir = fs::path(argv[1]) / t.name;
    fs::create_directories(dir);
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("seed-")) fs::remove(e.path());
    int n = 0;
    for (const auto& seed : lumo::fuzz_seeds(t.name)) {
      std::ofstream out(dir / ("seed-" + std::to_string(++n)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.data()),
                static_cast<std::streamsize>(seed.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write seeds to %s\n", dir.c_str());
        return 1;
      }
    }
    const auto dict = lumo::fuzz_dictionary(t.name);
    if (dict.empty()) continue;
    std::ofstream out(fs::path(argv[1]) / (std::string(t.name) + ".dict"));
    for (const auto& token : dict) {
      out << '"';
      for (std::uint8_t b : token) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out << hex;
      }
      out << "\"\n";
    }
    if (!out) {
      std::fprintf(stderr, "cannot write the dictionary of %s\n", t.name);
      return 1;
    }
  }
  return 0;
}
