// The library screen offscreen over a 250,000-item Xtream catalog served by the loopback fake
// provider (answers from gen_xtream.py, categories made here): opening a section, switching
// category and country, each search keystroke (every prefix new, so nothing is memoised), and
// scrolling the grid with arrow keys. Each step is measured from the key or call until the next
// frame is presented; a 1 ms probe timer records the longest event-loop gap of each phase.
// Artwork addresses of the answers are moved onto the same loopback server (one small PNG), so
// the cards load real images without any name lookup.
//
//   bench_library_ui [folder=/tmp/lumora-bench-libui] [repetitions=5]
//   (generates the answers with python3 ../shared/bench/gen_xtream.py on first use)

#include "bench_common.h"

#include "controller/app_controller.h"
#include "routes_xtream.h"
#include "storage/catalog_cache.h"
#include "storage/preferences_store.h"
#include "storage/secure_store.h"
#include "ui/common/app_services.h"
#include "ui/library/library_view_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <vector>

// Loads a catalog through the real AppController from an in-process provider, then hosts
// LibraryScreen in a Loader inside one window and drives it step by step. Data goes from the
// prepared answers through addSource() into the controller, and reaches the screen through the
// AppServices attached to the QML engine. Session carries the state the phases share: its
// untilFrame() times a step, its probe runs beside it, and report() prints a phase and resets the
// gap. The order matters: routes before the source is added, services before the scene is created,
// and the screen active before its items or view model are looked up.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using lumora::bench::median;

namespace {

// Waits for a task while the event loop runs (the window keeps rendering).
template <typename T> void run(QCoro::Task<T> task)
{
    // Blocks the caller in a nested loop until the task ends. A task may finish before the loop
    // starts, and a quit() sent then has no effect, so `done` decides whether exec() is entered at
    // all; without it such a task would hang here.
    QEventLoop loop;
    bool done = false;
    // The captures live in the lambda object, not in the coroutine's frame, so `runner`, `loop`
    // and `done` have to outlive the coroutine. They do, because this function returns only once
    // `done` is set.
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (const std::exception& e) {
            // A failure is only printed and the wait still ends, so callers must check the outcome
            // themselves, as main does with controller.catalog() after addSource().
            std::fprintf(stderr, "task failed: %s\n", e.what());
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

// Category answers for the id ranges gen_xtream.py uses, labelled with countries so the rail and
// the country picker are realistic.
QByteArray categories(int from, int to, const char* word)
{
    // The id picks the country by its remainder and the number by its quotient: 401 gives 401 % 8
    // = 1 and 401 / 8 = 50, so "DE | Movies 50". Both ends of the range are included.
    static const char* const kCountries[] = {"TR", "DE", "UK", "FR", "US", "NL", "IT", "ES"};
    QByteArray out = "[";
    for (int id = from; id <= to; ++id) {
        if (id > from)
            out += ',';
        out += "{\"category_id\":\"" + QByteArray::number(id) + "\",\"category_name\":\"" + kCountries[id % 8] +
               " | " + word + " " + QByteArray::number(id / 8) + "\",\"parent_id\":0}";
    }
    return out + "]";
}

// The generator's artwork hosts, in the escaped and the plain form, moved to `base` (loopback).
QByteArray withLocalArtwork(QByteArray body, const QByteArray& base)
{
    // The replacement works on raw bytes without parsing the JSON, so an address whose slashes are
    // written as \/ needs its own search text and an equally escaped base. Only scheme and host
    // are exchanged; the path behind them stays.
    QByteArray escapedBase = base;
    escapedBase.replace("/", "\\/");
    for (const char* host : {"logo.example.org", "img.example.org"}) {
        body.replace(QByteArray("https:\\/\\/") + host, escapedBase);
        body.replace(QByteArray("https://") + host, base);
    }
    return body;
}

// Encoded once in memory; the artwork route keeps the bytes and sends the same picture for every
// request.
QByteArray posterPng()
{
    QImage image(120, 180, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x4d, 0x7a));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Depth-first search, the item itself included, returning the first match or null. It follows the
// visual tree (childItems), which also holds what a Loader has created. `item` must not be null.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Holds the measuring state for one window, which it borrows and does not own. The probe's handler
// captures `this`, so the object has to stay in place while the timer runs.
struct Session
{
    QQuickWindow* window = nullptr;
    qint64 longestGapMs = 0;
    qint64 sessionGapMs = 0;
    int missedFrames = 0;
    QElapsedTimer probeClock;
    qint64 lastProbe = 0;
    QTimer probe;

    // The longest gap since the last call, and a fresh start for the next phase.
    qint64 takeGap()
    {
        // The finished phase's gap is folded into the session maximum before it is cleared: phases
        // of 12, 40 and 7 ms leave sessionGapMs at 40.
        const qint64 gap = longestGapMs;
        sessionGapMs = std::max(sessionGapMs, gap);
        longestGapMs = 0;
        return gap;
    }

    void startProbe()
    {
        probeClock.start();
        lastProbe = 0;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            const qint64 now = probeClock.elapsed();
            // Measures the time between two timeouts. If one handler keeps the thread busy for 35
            // ms, the next timeout comes at least 35 ms after lastProbe. The gap becomes known
            // only when the loop runs again.
            longestGapMs = std::max(longestGapMs, now - lastProbe);
            lastProbe = now;
        });
        probe.start();
    }

    // Milliseconds from `step` until the next frame is presented (or 2 s).
    template <typename F> double untilFrame(F&& step)
    {
        // The connection is made before the step runs, so a frame presented during the step is
        // noticed too. With `loop` as context the handler runs in the loop's thread, even if a
        // render thread emits the signal.
        QEventLoop loop;
        bool presented = false;
        auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            presented = true;
            loop.quit();
        });
        // Bound to `loop`, so the time-out is dropped when this call returns early and cannot quit
        // a later step's loop.
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        step();
        // Asks for a frame even when the step changed nothing visible, as with the empty step in
        // main; otherwise such a step would wait for the time-out.
        window->requestUpdate();
        if (!presented)
            loop.exec();
        QObject::disconnect(connection);
        // A figure capped by the time-out says nothing about frames: count it apart.
        if (!presented)
            ++missedFrames;
        // After a time-out this is about 2000, and callers still add it to their samples, so read
        // the maximum together with missedFrames.
        return double(t.nsecsElapsed()) / 1e6;
    }

    // sendEvent() delivers at once, so both events are handled before this returns. They go to the
    // window, which passes them to the item with active focus, so focus must be set first. A text
    // field inserts `text`, not the key code.
    void key(int k, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window, &press);
        QGuiApplication::sendEvent(window, &release);
    }
};

// `ms` must not be empty, since the maximum is dereferenced. Printing also takes the gap, so the
// next phase starts from zero.
void report(Session& s, const char* what, std::vector<double> ms)
{
    const double worst = *std::max_element(ms.begin(), ms.end());
    std::printf("%-40s to frame: median %8.2f ms  max %8.2f ms  (n=%zu)  longest loop gap %lld ms\n", what,
                median(ms), worst, ms.size(), qlonglong(s.takeGap()));
}

} // namespace

int main(int argc, char** argv)
{
    // Line by line even into a pipe, so a long run shows its progress.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Has to be set before QGuiApplication is constructed, which is when the platform plugin is
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench-libui");
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString answers = folder + QStringLiteral("/xtream");
    // This one file stands for the whole set of answers; if another is absent, the reading loop
    // below ends the run.
    if (!QFile::exists(answers + QStringLiteral("/get_vod_streams.json"))) {
        QDir().mkpath(answers);
        const QString script = QStringLiteral(LUMORA_BENCH_SHARED "/gen_xtream.py");
        std::fprintf(stderr, "generating %s …\n", qPrintable(answers));
        if (QProcess::execute(QStringLiteral("python3"), {script, answers}) != 0) {
            std::fprintf(stderr, "could not run %s\n", qPrintable(script));
            return 1;
        }
    }

    fake::FakeProvider provider;
    provider.listen();
    const QByteArray poster = posterPng();
    provider.addRoute("GET", QStringLiteral("/art/"), [poster](const fake::HttpRequest&, fake::HttpResponse* response) {
        response->send(200, poster, "image/png");
    });
    const QByteArray artBase = provider.url(QStringLiteral("/art")).toUtf8();
    fake::XtreamFakeConfig config;
    for (const char* action : {"get_live_streams", "get_vod_streams", "get_series"}) {
        QFile file(answers + QLatin1Char('/') + QLatin1String(action) + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        config.answers[QString::fromLatin1(action)] = {200, withLocalArtwork(file.readAll(), artBase)};
    }
    config.answers[QStringLiteral("get_live_categories")] = {200, categories(1, 400, "Live")};
    config.answers[QStringLiteral("get_vod_categories")] = {200, categories(400, 600, "Movies")};
    config.answers[QStringLiteral("get_series_categories")] = {200, categories(600, 700, "Series")};
    fake::installXtream(provider, config, QStringLiteral("/xt/"));

    // Removes what an earlier run cached, so the load cannot start from that run's catalog.
    QDir(folder + QStringLiteral("/cache")).removeRecursively();
    AppControllerDeps deps;
    deps.store = std::make_shared<PersistentAppStore>(std::make_shared<MemorySecureStore>(),
                                                      std::make_shared<MemoryPreferencesStore>());
    deps.cache = std::make_shared<FileCatalogCache>(
        std::make_shared<StaticCatalogCacheKeyProvider>(QByteArray(32, '\x5a')), folder + QStringLiteral("/cache"));
    AppController controller(std::move(deps));
    AppServices services(AppServices::Parts{&controller, nullptr, nullptr});
    run(controller.initialize());
    SourceConfig source;
    source.id = QStringLiteral("bench");
    source.name = QStringLiteral("bench");
    source.kind = SourceKind::xtream;
    source.url = provider.url(QStringLiteral("/xt"));
    source.username = source.password = QStringLiteral("demo");
    QElapsedTimer loadTimer;
    loadTimer.start();
    run(controller.addSource(source));
    // run() swallows exceptions, so the missing catalog is the sign that loading failed.
    if (!controller.catalog()) {
        std::fprintf(stderr, "no catalog loaded\n");
        return 1;
    }
    std::printf("catalog: %lld items loaded in %.0f ms (not part of the screen figures)\n",
                qlonglong(controller.catalog()->items.size()), double(loadTimer.elapsed()));
    // Indexed by the numeric kind, in the same order as the section numbers 0 to 2 used below. An
    // item of any other kind is skipped.
    qlonglong perKind[3] = {0, 0, 0};
    for (const MediaItemPtr& item : controller.catalog()->items)
        if (int(item->kind) >= 0 && int(item->kind) < 3)
            ++perKind[int(item->kind)];
    std::printf("live %lld, movies %lld, series %lld\n", perKind[0], perKind[1], perKind[2]);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    AppServices::attach(&engine, &services);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Lumora\n"
                      "ApplicationWindow { width: 1280; height: 800; visible: true\n"
                      " property int section: 0\n"
                      " Loader { id: holder; objectName: 'holder'; anchors.fill: parent; active: false\n"
                      "  sourceComponent: LibraryScreen { objectName: 'library-screen'; kind: section } } }",
                      QUrl(QStringLiteral("qrc:/bench/scene.qml")));
    // Declared after the engine, services and controller, so it is destroyed before them and the
    // scene never outlives what it uses.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    Session s;
    s.window = window.get();
    // Waits for the window's first frame before the probe starts, which keeps the window's
    // creation out of the gaps.
    s.untilFrame([] {});
    s.startProbe();
    QObject* holder = findItem(window->contentItem(), QStringLiteral("holder"));

    // Opening a section: the screen built and its first frame presented.
    static const char* const kOpen[] = {"open Live TV", "open Movies", "open Series"};
    for (int kind = 0; kind < 3; ++kind) {
        s.takeGap();
        std::vector<double> open;
        for (int r = 0; r < reps; ++r) {
            // Closing the old screen gets a frame of its own, whose time is discarded, so it does
            // not count towards the opening. The section is changed while the Loader is empty, so
            // the screen is built with the right kind from the start.
            s.untilFrame([&] { holder->setProperty("active", false); });
            window->setProperty("section", kind);
            open.push_back(s.untilFrame([&] { holder->setProperty("active", true); }));
        }
        report(s, kOpen[kind], open);
    }

    // The movie section for the rest.
    s.untilFrame([&] { holder->setProperty("active", false); });
    window->setProperty("section", 1);
    s.untilFrame([&] { holder->setProperty("active", true); });
    // The Loader builds a new screen at each activation, so this pointer and the view model hold
    // only while it stays active.
    QQuickItem* screen = findItem(window->contentItem(), QStringLiteral("library-screen"));
    auto* vm = qobject_cast<LibraryViewModel*>(screen->property("viewModel").value<QObject*>());
    const QList<CategoryView> cats = controller.categoriesFor(MediaKind::movie);
    const QList<CountryView> countries = controller.countriesFor(MediaKind::movie);
    std::printf("movies: %d results, %lld categories, %lld countries\n", vm->results()->count(),
                qlonglong(cats.size()), qlonglong(countries.size()));

    s.takeGap();
    std::vector<double> categorySwitch;
    // A stride of 7 spreads the visits over the list. They do not repeat as long as the count is
    // not a multiple of 7: with 201 categories, step 28 takes index 196 and step 29 wraps to 203 %
    // 201 = 2.
    for (int i = 0; i < std::min<qsizetype>(cats.size(), 6 * reps); ++i)
        categorySwitch.push_back(s.untilFrame([&] { vm->selectCategory(cats.at(i * 7 % cats.size()).ref.id); }));
    report(s, "switch category (first visit)", categorySwitch);
    vm->selectAll();
    s.takeGap();
    std::vector<double> countrySwitch;
    // Wraps round when there are fewer countries than steps; with 8 countries and 10 steps, the
    // first two are chosen twice.
    for (int i = 0; i < 2 * reps; ++i)
        countrySwitch.push_back(s.untilFrame([&] { vm->chooseCountry(countries.at(i % countries.size()).code); }));
    report(s, "switch country", countrySwitch);
    s.untilFrame([&] { vm->chooseCountry(QStringLiteral("__all__")); });

    // Search keystrokes through the search field: every prefix is a new query.
    QQuickItem* field = findItem(window->contentItem(), QStringLiteral("library-search-field"));
    s.takeGap();
    std::vector<double> keystrokes;
    const QStringList words = {QStringLiteral("night"), QStringLiteral("gold"), QStringLiteral("river"),
                               QStringLiteral("storm"), QStringLiteral("love")};
    // Each word is typed and then deleted letter by letter, so "night" adds 10 samples and leaves
    // the field empty for the next word.
    for (int r = 0; r < reps; ++r) {
        const QString word = words.at(r % words.size());
        field->forceActiveFocus();
        // The key code is counted from Key_A, so 'n' gives Key_A + 13 = Key_N. This holds only for
        // words in lowercase a to z.
        for (QChar c : word)
            keystrokes.push_back(s.untilFrame([&] { s.key(c.unicode() - 'a' + Qt::Key_A, QString(c)); }));
        for (qsizetype i = 0; i < word.size(); ++i)
            keystrokes.push_back(s.untilFrame([&] { s.key(Qt::Key_Backspace); }));
    }
    report(s, "search keystroke (type and delete)", keystrokes);
    std::printf("  results after the last keystroke: %d\n", vm->results()->count());

    // Scrolling the grid with the arrow keys (rows built on demand).
    screen->setProperty("focus", true);
    // Moves the focus out of the search field, so that the arrow keys reach the results.
    QMetaObject::invokeMethod(screen, "focusResults");
    s.takeGap();
    std::vector<double> scroll;
    for (int i = 0; i < 40 * reps; ++i)
        scroll.push_back(s.untilFrame([&] { s.key(Qt::Key_Down); }));
    report(s, "grid scroll, one row per Down key", scroll);
    // Needs no takeGap() first, because report() has just cleared the gap. Paging goes on from the
    // row where the Down keys stopped.
    std::vector<double> page;
    for (int i = 0; i < 10 * reps; ++i)
        page.push_back(s.untilFrame([&] { s.key(Qt::Key_PageDown); }));
    report(s, "grid PageDown", page);

    // sessionGapMs changes only in takeGap(), so this last call adds whatever the probe saw since
    // the final report.
    s.takeGap();
    std::printf("longest event-loop gap over the measured phases: %lld ms\n", qlonglong(s.sessionGapMs));
    std::printf("steps without a presented frame within 2 s: %d\n", s.missedFrames);
    std::printf("peak RSS: %.0f MiB\n", lumora::bench::peakRssMiB());
    return 0;
}
