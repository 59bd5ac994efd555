// Random engines for identifiers (photo, annotation and tile package UUIDs,
// report temporary names).
//
// Ids made by different processes must not collide, so an engine is seeded
// with 256 bits from the system's random device (eight 32-bit draws through
// std::seed_seq) instead of one 32-bit value, which gives only 2^32 distinct
// id streams across all processes.
#pragma once

#include <random>

namespace kiv {

std::mt19937_64 seededMt19937_64();

}  // namespace kiv
