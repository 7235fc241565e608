// Fuzz target: fernvm's loader, linker, checker and fuser on arbitrary
// text, without running anything. Lines holding only "%%" separate
// modules, so that linking between modules is reached too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuser.h"
#include "linker.h"
#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<fernvm::Module> modules;
  try {
    std::size_t start = 0;
    for (;;) {
      const std::size_t split = text.find("\n%%\n", start);
      const std::size_t end = split == std::string_view::npos ? text.size() : split + 1;
      std::string name = std::to_string(modules.size());
      name += ".s";
      modules.push_back(fernvm::read_module(std::move(name), text.substr(start, end - start)));
      if (split == std::string_view::npos) break;
      start = split + 4;
    }
    fernvm::Program program = fernvm::link(std::move(modules));
    fernvm::fuse(program);
  } catch (const fernvm::LoadError&) {
  }
  return 0;
}
