#pragma once

#include <cstdint>
#include <random>

namespace markgen {

/// One seeded source of every random choice of a page, so a seed replays the same page.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_engine(mix(seed))
    {
    }

    /// Seeds of derived streams: the same parent seed and tag give the same child.
    static std::uint64_t mix(std::uint64_t value)
    {
        value += 0x9e3779b97f4a7c15ULL;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
        return value ^ (value >> 31);
    }

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_engine); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool chance(double probability) { return uniform(0, 1) < probability; }
    double normal(double sigma) { return std::normal_distribution<double>(0, sigma)(m_engine); }
    std::uint64_t next() { return m_engine(); }

    template<class Weights>
    int pick(const Weights& weights)
    {
        double total = 0;
        for (double weight : weights)
            total += weight;
        double at = uniform(0, total);
        int index = 0;
        for (double weight : weights) {
            if (at < weight)
                return index;
            at -= weight;
            ++index;
        }
        return index - 1;
    }

private:
    std::mt19937_64 m_engine;
};

} // namespace markgen
