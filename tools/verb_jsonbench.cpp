// kivtool jsonbench FILE [ROUNDS]: times kiv::json::parse, dump and
// dumpPretty(2) on the JSON text in FILE and prints one line of JSON with the
// best time of each over ROUNDS rounds (default 5) as MB/s (10^6 bytes per
// second: parse counts the input, the writers their output), and the speed
// of the first parse in the process apart. Used by
// bench/json-vs-node.mjs; never by a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <optional>
#include <string>

#include "core/json.h"
#include "tools/verbs.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double bestSeconds(int rounds, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}

int runJsonBench(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: kivtool jsonbench FILE [ROUNDS]\n", stderr);
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file || rounds < 1) {
    std::fprintf(stderr, "jsonbench: cannot read %s\n", argv[1]);
    return 2;
  }

  // The first parse meets fresh memory from the system; on a virtual
  // machine its page faults can cost more than the parsing, so it is
  // reported on its own. Then freed memory is kept in the process, as a
  // JavaScript engine keeps its heap, so the rounds time the parser.
  kiv::json::Value value;
  const auto coldStart = Clock::now();
  try {
    value = kiv::json::parse(text);
  } catch (const kiv::json::Error& e) {
    std::fprintf(stderr, "jsonbench: %s at %llu\n", e.what(), static_cast<unsigned long long>(e.offset));
    return 1;
  }
  const double coldSeconds = std::chrono::duration<double>(Clock::now() - coldStart).count();
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  // Parsing is timed without freeing the tree, which a garbage-collected
  // engine does not do within JSON.parse either; freeing is timed apart.
  double parseSeconds = 1e300;
  double freeSeconds = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    std::optional<kiv::json::Value> parsed(kiv::json::parse(text));
    const auto parsedAt = Clock::now();
    parsed.reset();
    const auto freedAt = Clock::now();
    parseSeconds = std::min(parseSeconds, std::chrono::duration<double>(parsedAt - start).count());
    freeSeconds = std::min(freeSeconds, std::chrono::duration<double>(freedAt - parsedAt).count());
  }
  std::string compact;
  const double dumpSeconds = bestSeconds(rounds, [&] { compact = value.dump(); });
  std::string pretty;
  const double prettySeconds = bestSeconds(rounds, [&] { pretty = value.dumpPretty(2); });

  const auto mbps = [](std::size_t bytes, double seconds) { return bytes / 1e6 / seconds; };
  std::printf("{\"bytes\":%zu,\"coldParseMBps\":%.1f,\"parseMBps\":%.1f,\"freeMBps\":%.1f,\"dumpBytes\":%zu,\"dumpMBps\":%.1f,\"prettyBytes\":%zu,"
              "\"prettyMBps\":%.1f,\"sameText\":%s}\n",
              text.size(), mbps(text.size(), coldSeconds), mbps(text.size(), parseSeconds), mbps(text.size(), freeSeconds), compact.size(), mbps(compact.size(), dumpSeconds),
              pretty.size(), mbps(pretty.size(), prettySeconds), compact == text ? "true" : "false");
  return 0;
}

const kivtool::Registration kRegistration("jsonbench", "FILE [ROUNDS]: parse/dump speed in MB/s", runJsonBench);

}  // namespace
