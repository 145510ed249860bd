// Nanoseconds per SHA-256 digest of stream-address-sized inputs (55 bytes: one block; 120 bytes:
// two blocks, plus padding) for the CPU's SHA instructions, the plain rounds and OpenSSL's EVP
// with a fetched digest and a reused context (what the parsers used before). Each figure is the
// best of several runs, in thread CPU time, of many digests over inputs that change on every call.
// Usage: bench_sha256 [digests per run]

#include "core/sha256.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace lumora;

namespace {

constexpr int kRuns = 15;
constexpr std::size_t kInputs = 1024;

// Stream-address-like inputs of one length, each different.
std::vector<QByteArray> inputs(int length)
{
    std::vector<QByteArray> out;
    for (std::size_t i = 0; i < kInputs; ++i) {
        QByteArray s = "http://provider.example:8080/live/user/pass/" +
                       QByteArray::number(qulonglong(i * 7919));
        while (s.size() < length)
            s.append(char('a' + (s.size() + i) % 26));
        s.truncate(length);
        out.push_back(s);
    }
    return out;
}

// CPU time of this thread: other processes on a shared machine distort it less than wall time.
double threadNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

template <typename Hash>
double nsPerDigest(const std::vector<QByteArray>& in, long digests, const Hash& hash)
{
    unsigned sink = 0;
    double best = 1e300;
    for (int r = 0; r < kRuns; ++r) {
        const double t0 = threadNs();
        for (long i = 0; i < digests; ++i)
            sink += hash(in[std::size_t(i) % kInputs])[std::size_t(i) & 31];
        const double ns = threadNs() - t0;
        best = std::min(best, ns / double(digests));
    }
    if (sink == 0xFFFFFFFFu)
        std::puts("");
    return best;
}

struct EvpHasher
{
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EvpHasher() = default;
    EvpHasher(const EvpHasher&) = delete;
    EvpHasher& operator=(const EvpHasher&) = delete;
    ~EvpHasher()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
    Sha256Digest operator()(QByteArrayView data) const
    {
        Sha256Digest out{};
        if (!EVP_DigestInit_ex2(ctx, md, nullptr) ||
            !EVP_DigestUpdate(ctx, data.data(), std::size_t(data.size())) ||
            !EVP_DigestFinal_ex(ctx, out.data(), nullptr))
            std::abort();
        return out;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const long digests = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200000L;

    const auto fetchStart = std::chrono::steady_clock::now();
    const EvpHasher evp;
    const double fetchMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fetchStart)
            .count();
    if (!evp.md || !evp.ctx)
        return 1;

    std::printf(
        "SHA instructions on this CPU: %s; %ld digests per run, best thread CPU time of %d runs\n",
        sha256HasAccelerated() ? "yes" : "no", digests, kRuns);
    for (int length : {55, 120}) {
        const std::vector<QByteArray> in = inputs(length);
        if (sha256HasAccelerated())
            std::printf(
                "%3d bytes  SHA instructions  %6.1f ns/digest\n", length,
                nsPerDigest(in, digests, [](QByteArrayView b) { return sha256Accelerated(b); }));
        std::printf("%3d bytes  plain rounds      %6.1f ns/digest\n", length,
                    nsPerDigest(in, digests, [](QByteArrayView b) { return sha256Portable(b); }));
        std::printf("%3d bytes  OpenSSL EVP       %6.1f ns/digest\n", length,
                    nsPerDigest(in, digests, evp));
    }
    std::printf("OpenSSL first EVP_MD_fetch + context: %.2f ms (libcrypto already loaded)\n",
                fetchMs);
    return 0;
}
