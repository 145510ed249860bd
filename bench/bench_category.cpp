// Category inference over 250,000 provider labels (one per catalog item, the worst case of the
// visibility check). Usage: bench_category [PLAYLIST.m3u] — with a playlist, its group-title
// values are used (repeated up to 250,000); otherwise a deterministic mix of the label shapes
// providers use (flags, "CC: Group | HD", country names, plain groups).

#include "core/category_inference.h"
#include "core/country_table.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

// Builds one list of labels, then times four passes over it: inference alone, inference with a
// provider code, id building and country-code normalizing. Both label builders return exactly
// kLabels entries, except that the playlist one returns none when it finds no values, which ends
// the program. The alias table is built in a separately timed call first, so its cost stays out of
// the medians.
constexpr int kLabels = 250000;
// Odd, so the median is a real middle sample: index 2 of five sorted times.
constexpr int kRuns = 5;

// Needs at least two upper-case ASCII letters. The offset maps 'A' (0x41) to the regional
// indicator 0x1F1E6, so "TR" becomes 0x1F1F9 0x1F1F7.
QString flagOf(QStringView code)
{
    const char32_t s[] = {char32_t(0x1F1A5 + code[0].unicode()), char32_t(0x1F1A5 + code[1].unicode())};
    return QString::fromUcs4(s, 2);
}

QStringList syntheticLabels()
{
    // The fixed seed makes each run measure the same labels. Adding, removing or reordering a draw
    // below shifts all later labels, so timings from before and after such a change are not
    // comparable.
    QRandomGenerator rnd(7);
    const QStringList codes = {u"TR"_qs, u"DE"_qs, u"UK"_qs, u"AR"_qs, u"FR"_qs, u"NL"_qs, u"US"_qs, u"IT"_qs};
    const QStringList groups = {u"Spor"_qs, u"Haber"_qs, u"Sport"_qs, u"News"_qs, u"Kids"_qs, u"Belgesel"_qs,
                                u"Nachrichten"_qs, u"رياضة"_qs, u"Cinéma"_qs};
    const QStringList qualities = {u""_qs, u"HD"_qs, u"FHD"_qs, u"SD"_qs, u"4K"_qs, u"ᶠᴴᴰ"_qs};
    const QStringList plain = {u"Movies"_qs, u"Series: Netflix"_qs, u"Series: Yerli Dizi"_qs, u"Local"_qs,
                               u"General"_qs, u"24/7 WORLD NEWS"_qs};
    const QStringList names = {u"Germany | Sports"_qs, u"Almanya Spor"_qs, u"Türkiye Ulusal"_qs,
                               u"United States of America: News"_qs, u"Sports - France"_qs};
    const auto pick = [&rnd](const QStringList& list) { return list[rnd.bounded(qsizetype(list.size()))]; };
    QStringList labels;
    labels.reserve(kLabels);
    for (int i = 0; i < kLabels; ++i) {
        // About 30% plain groups, 10% country names and 60% labels with a code.
        const int shape = rnd.bounded(100);
        if (shape < 30) {
            labels.append(pick(plain));
        } else if (shape < 40) {
            labels.append(pick(names));
        } else {
            const QString cc = pick(codes);
            QString label = cc + u": "_qs + pick(groups);
            if (const QString q = pick(qualities); !q.isEmpty())
                label += u" | "_qs + q;
            // A quarter of the coded labels get a flag, and one in twenty of the rest is replaced
            // by the bracket form, which drops the quality suffix. The flag for UK is built from
            // GB, the ISO code that flag emoji use.
            if (rnd.bounded(4) == 0)
                label = flagOf(cc == u"UK" ? u"GB"_qs : cc) + u' ' + label;
            else if (rnd.bounded(20) == 0)
                label = u"["_qs + cc + u"] "_qs + pick(groups);
            labels.append(label);
        }
    }
    return labels;
}

QStringList playlistLabels(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    QStringList labels;
    const QByteArray key = "group-title=\"";
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at)) {
        at += key.size();
        const qsizetype end = text.indexOf('"', at);
        // An unterminated last value ends the scan, and the labels found so far are kept.
        if (end < 0)
            break;
        labels.append(QString::fromUtf8(text.sliced(at, end - at)));
    }
    if (labels.isEmpty())
        return {};
    // Repeats the list by reading what it has already appended: with three labels, entry 3 copies
    // entry 0 and entry 4 copies entry 1. It needs at least one label, hence the return above.
    for (qsizetype i = 0; labels.size() < kLabels; ++i)
        labels.append(labels[i]);
    // Only shortens: a playlist with more values keeps its first kLabels.
    labels.resize(kLabels);
    return labels;
}

// Calls work kRuns times, so a counter that work does not reset adds up over all runs.
template <typename F> double medianMs(F&& work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList labels = argc > 1 ? playlistLabels(QString::fromLocal8Bit(argv[1])) : syntheticLabels();
    // Only a playlist can give an empty list, so argv[1] exists here. An unreadable file ends up
    // here too.
    if (labels.isEmpty()) {
        std::fprintf(stderr, "no group-title values in %s\n", argv[1]);
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    inferCategory(u"Germany | Sports"); // builds the alias table
    const double firstUse = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    int withCountry = 0;
    const double infer = medianMs([&] {
        // Reset in each run, so the printed count covers one pass over the labels.
        withCountry = 0;
        for (const QString& label : labels)
            withCountry += inferCategory(label).countryCode.has_value();
    });
    const std::optional<QString> provider = u"uk"_qs;
    const double inferWithCode = medianMs([&] {
        for (const QString& label : labels)
            inferCategory(label, provider);
    });
    qsizetype idChars = 0;
    const double ids = medianMs([&] {
        for (const QString& label : labels)
            idChars += categoryIdForLabel(label).size();
    });
    int codes = 0;
    const double normalize = medianMs([&] {
        // Takes the first two UTF-16 units: "TR: Spor" gives "TR", "Movies" gives "Mo", and a
        // label with a flag gives only the first half of the flag.
        for (const QString& label : labels)
            codes += normalizedCountryCode(QStringView(label).left(2)).has_value();
    });

    std::printf("labels: %lld (%s), %d with a country\n", static_cast<long long>(labels.size()),
                argc > 1 ? "playlist" : "synthetic", withCountry);
    std::printf("alias table first use:        %8.2f ms\n", firstUse);
    // Milliseconds times 1e6 are nanoseconds: 50 ms over 250,000 labels is 200 ns each.
    std::printf("inferCategory:                %8.2f ms  (%.0f ns/label)\n", infer, infer * 1e6 / labels.size());
    std::printf("inferCategory, provider code: %8.2f ms  (%.0f ns/label)\n", inferWithCode,
                inferWithCode * 1e6 / labels.size());
    std::printf("categoryIdForLabel:           %8.2f ms  (%.0f ns/label)\n", ids, ids * 1e6 / labels.size());
    std::printf("normalizedCountryCode:        %8.2f ms  (%.0f ns/label)\n", normalize,
                normalize * 1e6 / labels.size());
    // Reading both sums here keeps the results of the timed calls in use.
    return idChars > 0 && codes >= 0 ? 0 : 1;
}
