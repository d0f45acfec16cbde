// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs parts 0..parts-1 of one picture's work at once: part 0 on the calling thread, each other
// part on a thread of its own. A part whose thread cannot be started runs on the caller after
// part 0; every helper is joined however the call is left, so part(p) may throw on the caller.
#include <system_error>
#include <thread>
#include <vector>

namespace kavlo {

template <typename Part>
void RunPartsOnThreads(int parts, Part&& part) {
  std::vector<std::thread> helpers;
  struct TJoin {
    std::vector<std::thread>& threads;
    ~TJoin() {
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } join{helpers};
  std::vector<int> leftOver;
  for (int p = 1; p < parts; ++p) {
    try {
      helpers.emplace_back([&part, p] { part(p); });
    } catch (const std::system_error&) {
      leftOver.push_back(p);
    }
  }
  part(0);
  for (int p : leftOver) part(p);
}

}  // namespace kavlo
