// fake-provider: the loopback provider as a program, for demos and for tests that need a
// separate process. Prints the port (and "tls <port>" with --tls DIR) and runs until SIGTERM.

#include "fake_provider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Global because a signal handler gets no context pointer. The handler writes to end 1 and the
// notifier in main watches end 0. Both stay -1 until socketpair fills them, so the handlers may
// only be installed after that call.
int signalPipe[2] = {-1, -1};

// Runs between any two instructions of the program, so it keeps to write(), which is
// async-signal-safe. Calling Qt or stdio here could deadlock or corrupt their state.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-provider"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback IPTV provider for tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0 = any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Folder served under /files/."),
                                        QStringLiteral("dir"));
    const QCommandLineOption corpusOption(QStringLiteral("corpus"), QStringLiteral("Folder served under /corpus/."),
                                          QStringLiteral("dir"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("Make test keys in this folder and listen for TLS too."),
                                       QStringLiteral("dir"));
    parser.addOptions({portOption, rootOption, corpusOption, tlsOption});
    // Handles --help and unknown options by ending the process, so nothing below runs in those
    // cases.
    parser.process(app);

    lumora::fake::FakeProvider provider;
    if (parser.isSet(rootOption))
        provider.setRootDir(parser.value(rootOption));
    if (parser.isSet(corpusOption))
        provider.setCorpusDir(parser.value(corpusOption));
    // Text that is not a number becomes 0 through toUInt, which acts like the default and takes
    // any free port.
    if (!provider.listen(QHostAddress::LocalHost, quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned(provider.port()));
    if (parser.isSet(tlsOption)) {
        QString error;
        const auto pki = lumora::fake::makeTestPki(parser.value(tlsOption), &error);
        if (!pki || !provider.listenTls(pki->good)) {
            std::fprintf(stderr, "cannot start TLS: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("tls %u\n", unsigned(provider.tlsPort()));
    }
    // A parent process usually reads stdout through a pipe, where stdio buffers fully. Without the
    // flush it would wait for the port numbers until this program ends.
    std::fflush(stdout);

    // SIGTERM/SIGINT reach the event loop through a pipe; the handler itself only writes a byte.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // The byte is never read back: one readable event is enough, because it ends the event loop.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Zeroed so that sa_flags holds no stray bits. Until the two calls below, a signal still has
    // its default effect and ends the process.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    return app.exec();
}
