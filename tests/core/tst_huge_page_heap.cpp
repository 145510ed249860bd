// The one-time restart with huge-page malloc tunables: run as a child of this test, which prints
// what the restarted program was started with and what the programs it starts would get.

#include "core/huge_page_heap.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kChildFlag = "--print-tunables";

bool hugePagesUsable()
{
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mode = f.readAll();
    return mode.contains("[always]") || mode.contains("[madvise]");
}

bool sanitized()
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace

class TstHugePageHeap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restartAddsTheTunablesOnceAndKeepsTheUsers_data()
    {
        QTest::addColumn<QByteArray>("given"); // "-" for no variable at all
        QTest::addColumn<QByteArray>("seen");
        QTest::newRow("none") << QByteArray("-") << QByteArray("glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864");
        QTest::newRow("empty") << QByteArray("") << QByteArray("glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864");
        QTest::newRow("another tunable kept")
            << QByteArray("glibc.malloc.arena_max=2")
            << QByteArray("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864");
        QTest::newRow("user's own growth step kept")
            << QByteArray("glibc.malloc.top_pad=4096") << QByteArray("glibc.malloc.top_pad=4096:glibc.malloc.hugetlb=1");
        // A user's choice either way stands, and a restarted program does not restart again.
        QTest::newRow("huge pages refused") << QByteArray("glibc.malloc.hugetlb=0") << QByteArray("glibc.malloc.hugetlb=0");
        QTest::newRow("already restarted")
            << QByteArray("glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864")
            << QByteArray("glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864");
    }

    void restartAddsTheTunablesOnceAndKeepsTheUsers()
    {
        if (sanitized())
            QSKIP("the sanitizer's allocator replaces malloc: no restart there");
        if (!hugePagesUsable())
            QSKIP("transparent huge pages are off on this machine: no restart there");
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, seen);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("GLIBC_TUNABLES"));
        if (given != "-")
            environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(given));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The child prints how often it reached main (through the environment), the tunables it was
        // started with, and the environment its own children get: always the user's.
        QCOMPARE(child.readAllStandardOutput(),
                 "starts=" + QByteArray(given == seen ? "1" : "2") + "\n" + seen + "\n" + given + "\nmark=-\n");
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0) {
        // Counts the starts across the restart: the environment survives exec.
        const char* before = std::getenv("LUMORA_TEST_STARTS");
        const int starts = (before ? std::atoi(before) : 0) + 1;
        setenv("LUMORA_TEST_STARTS", std::to_string(starts).c_str(), 1);
        lumora::restartWithHugePageHeap(argv);
        // What the process was started with stays in /proc/self/environ, but glibc cut the value
        // at each ':' there while it read the tunables: the pieces are joined again.
        QFile started(QStringLiteral("/proc/self/environ"));
        QByteArray startedWith = "-";
        if (started.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> entries = started.readAll().split('\0');
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (!entries[i].startsWith("GLIBC_TUNABLES="))
                    continue;
                startedWith = entries[i].mid(15);
                while (i + 1 < entries.size() && entries[i + 1].startsWith("glibc."))
                    startedWith += ':' + entries[++i];
            }
        }
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        const char* mark = std::getenv(lumora::kUserTunablesVariable);
        std::printf("starts=%d\n%s\n%s\nmark=%s\n", starts, startedWith.constData(), tunables ? tunables : "-",
                    mark ? mark : "-");
        return 0;
    }
    QCoreApplication app(argc, argv);
    TstHugePageHeap test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_huge_page_heap.moc"
