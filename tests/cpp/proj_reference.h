// Runs PROJ's `cct` (Debian package proj-bin) as an independent reference:
// one process per batch, points through a file on stdin, four coordinates a
// line in and out.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/cpp/shell_quote.h"

namespace kiv_test {

using Coord4 = std::array<double, 4>;

// `operation` is a PROJ string such as "+proj=cart +ellps=GRS80"; "-I" in
// front of it runs the inverse. Angles are degrees on both sides.
inline std::vector<Coord4> runCct(const std::string& operation, const std::vector<Coord4>& input) {
  const std::string inputPath = testing::TempDir() + "kiv_cct_input_" + std::to_string(::getpid()) + ".txt";
  {
    std::ofstream out(inputPath);
    out.precision(17);
    for (const Coord4& c : input) out << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3] << '\n';
  }
  const std::string command = "cct -d 12 " + operation + " < " + shellQuoted(inputPath);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start: " + command);
  std::vector<Coord4> output;
  Coord4 c{};
  while (std::fscanf(pipe, "%lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3]) == 4) output.push_back(c);
  const int status = ::pclose(pipe);
  std::remove(inputPath.c_str());
  if (status != 0 || output.size() != input.size()) {
    throw std::runtime_error("cct failed (is proj-bin installed?): " + command);
  }
  return output;
}

}  // namespace kiv_test
