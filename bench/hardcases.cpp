// The search for the rounding test's hard cases: a triplet (h = 0, so
// every index's argument is the phase x), an amplitude a and a value
// before t, on which the vector sine's r' = fma(a, s', t) rounds to
// another float than the C library's sine gives, and the margin only just
// keeps the test from accepting it.  Two kinds:
//   sine   the sine's error carries r' across a float midpoint: a margin
//          8 times smaller accepts the wrong float;
//   round  r' lands on the other side of a double rounding of the float
//          midpoint: the margin without its term for r''s own rounding
//          accepts the wrong float (t much larger than a s);
//   beyond x past the domain, where the kernel is wrong by more than the
//          bound: a domain check that let it in would accept a wrong float.
// Prints the cases as lines of the table in tests/hsum/vsine_test.cpp.
// Usage: hardcases [count]
#include <dispatch.hpp>
#include <vsinebound.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

float fromword(uint32_t word)
{
    float x;
    std::memcpy(&x, &word, sizeof x);
    return x;
}

// The float an interval end rounds to, as the vector loop rounds it.
float end(double r, double d)
{
    return static_cast<float>(r - d);
}

// Whether a margin d lets the vector loop accept r''s float.
bool accepts(double r, double d)
{
    const float lo = end(r, d);
    const float hi = end(r, -d);
    return std::memcmp(&lo, &hi, sizeof lo) == 0;
}

struct Case {
    float x, a, t;
};

bool wrongfloat(const Case &c, double s, double sk)
{
    const auto plain = static_cast<float>(std::fma(c.a, s, c.t));
    const auto kernel = static_cast<float>(std::fma(c.a, sk, c.t));
    return std::memcmp(&plain, &kernel, sizeof plain) != 0;
}

void print(const char *kind, const Case &c)
{
    std::printf("    {%s, %af, %af, %af},\n", kind, static_cast<double>(c.x), static_cast<double>(c.a),
                static_cast<double>(c.t));
}

} // namespace

int main(int argc, char *argv[])
{
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 8;
    const auto variants = hsum::sinevariants();
    if (variants.empty()) {
        std::printf("hardcases: this processor has no vector sine\n");
        return 0;
    }
    const hsum::SineVariant &v = variants.back();
    std::vector<double> x(4096), sk(4096);
    int sines = 0;
    int rounds = 0;
    // The floats from 1 (the largest errors lie near 1.533) to 1024.
    for (uint32_t word = 0x3f800000u; word < 0x44800000u && (sines < wanted || rounds < wanted);
         word += 4096) {
        for (size_t k = 0; k < x.size(); ++k)
            x[k] = fromword(word + static_cast<uint32_t>(k));
        v.sines(x.data(), sk.data(), x.size());
        for (size_t k = 0; k < x.size(); ++k) {
            const double s = std::sin(x[k]);
            const double error = sk[k] - s;
            const auto xf = static_cast<float>(x[k]);
            // sine: a s + t close enough to a float midpoint that the
            // sine's error moves it across.
            if (sines < wanted && std::fabs(error) > 0x1p-45) {
                for (const float a : {1.0f, -0.75f, 3.5f}) {
                    for (const float t : {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f}) {
                        const Case c{xf, a, t};
                        const double r = std::fma(c.a, sk[k], c.t);
                        const double d = hsum::vsine::margin(c.a, std::fabs(c.t));
                        if (sines < wanted && wrongfloat(c, s, sk[k]) && !accepts(r, d) &&
                            accepts(r, d / 8)) {
                            print("Sine", c);
                            ++sines;
                        }
                    }
                }
            }
            // round: a s a little above half an ulp of t = 1, so that
            // a s' + 1 and a s + 1 fall on two sides of a double rounding
            // next to the float midpoint 1 + 2^-24.
            if (rounds < wanted && error > 0x1p-46) {
                const double target = 0x1p-24 + 0x1p-53;
                const auto a0 = static_cast<float>(target / sk[k]);
                for (const float a : {a0, std::nextafter(a0, 0.0f), std::nextafter(a0, 1.0f)}) {
                    const Case c{xf, a, 1.0f};
                    const double r = std::fma(c.a, sk[k], c.t);
                    const double d = hsum::vsine::margin(c.a, std::fabs(c.t));
                    const double sineonly =
                        std::fabs(c.a) * hsum::vsine::SINE_BOUND + hsum::vsine::TINY_BOUND;
                    if (rounds < wanted && wrongfloat(c, s, sk[k]) && !accepts(r, d) &&
                        accepts(r, sineonly)) {
                        print("Round", c);
                        ++rounds;
                    }
                }
            }
        }
    }
    // beyond: arguments past the domain where the kernel is wrong by more
    // than the bound and the test would accept its float, were the domain
    // check to let them in.
    int beyond = 0;
    const auto domainend = static_cast<float>(hsum::vsine::DOMAIN);
    uint32_t first;
    std::memcpy(&first, &domainend, sizeof first);
    for (uint32_t word = first + 1; word < 0x5a800000u && beyond < wanted; word += 4096) {
        for (size_t k = 0; k < x.size(); ++k)
            x[k] = fromword(word + static_cast<uint32_t>(k));
        v.sines(x.data(), sk.data(), x.size());
        for (size_t k = 0; k < x.size() && beyond < wanted; ++k) {
            const Case c{static_cast<float>(x[k]), 1.0f, 0.0f};
            const double r = std::fma(c.a, sk[k], c.t);
            if (wrongfloat(c, std::sin(x[k]), sk[k]) && accepts(r, hsum::vsine::margin(c.a, 0.0))) {
                print("Beyond", c);
                ++beyond;
                k += 100000; // the next far away
            }
        }
    }
    std::fprintf(stderr, "hardcases: %d sine, %d round and %d beyond cases\n", sines, rounds, beyond);
    return sines > 0 && rounds > 0 && beyond > 0 ? 0 : 1;
}
